// DOS-style file streams, the POSIX part: an ordinary file is opened never
// inherited and without blocking, so that a FIFO or a device at its name is
// refused before it can hold the program up; see stream.h.
#include <fcntl.h>

#include "platform/stream.h"

const int kRegularOpenFlags = O_CLOEXEC | O_NONBLOCK;
const int kRegularOpenNonBlocking = O_NONBLOCK;
