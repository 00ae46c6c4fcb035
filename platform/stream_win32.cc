// DOS-style file streams, the Windows part: the file seam opens every file
// binary (the run time's own text mode would turn "\n" into CR LF a second
// time over the text rules of stream.cc), never inherited and, unless asked
// otherwise, shared for reading and writing like a DOS compatibility-mode
// open. A read-only file refuses every open for writing; a device (CON, NUL,
// a COM port) or a pipe is refused once it is open, before anything is
// truncated, and no open blocks on one. See stream.h.
#include "platform/stream.h"

const int kRegularOpenFlags = 0;
const int kRegularOpenNonBlocking = 0;
