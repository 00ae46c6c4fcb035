// DOS-style file streams, the Windows part: opening only ordinary files, as
// descriptors of the C run time that the file seam opens binary (the run
// time's own text mode would turn "\n" into CR LF a second time over the text
// rules of stream.cc) and, unless asked otherwise, shared for reading and
// writing like a DOS compatibility-mode open; see stream.h.
#include <errno.h>
#include <fcntl.h>

#include "platform/file_calls.h"
#include "platform/stream.h"

// A read-only file refuses every open for writing. A device (CON, NUL, a COM
// port) or a pipe is refused once it is open, before anything is truncated.
int open_regular(const std::string& path, int flags, mode_t mode) {
  const bool truncate = (flags & _O_TRUNC) != 0;
  flags &= ~_O_TRUNC;
  FileCalls& calls = file_calls();
  int fd;
  do {
    fd = calls.open(path.c_str(), flags, static_cast<int>(mode));
  } while (retry_file_call(fd));
  if (fd < 0) return -1;
  auto give_up = [&](int error) {
    calls.close(fd);
    errno = error;
    return -1;
  };
  FileInfo info;
  if (calls.fstat(fd, info) != 0) return give_up(errno);
  if (!info.regular) return give_up(EINVAL);
  if (truncate && calls.truncate(fd, 0) != 0) return give_up(errno);
  return fd;
}
