// DOS-style file streams, the POSIX part: opening only ordinary files; see
// stream.h.
#include <errno.h>
#include <fcntl.h>

#include "platform/file_calls.h"
#include "platform/stream.h"

int open_regular(const std::string& path, int flags, mode_t mode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  // O_TRUNC is held back from the open and done by hand at the end, so a path that is refused
  // loses no contents.
  flags = (flags & ~O_TRUNC) | O_CLOEXEC;
  FileCalls& calls = file_calls();
  int fd;
  do {
    fd = calls.open(path.c_str(), flags | O_NONBLOCK, static_cast<int>(mode));
  } while (retry_file_call(fd));
  if (fd < 0) return -1;
  // The error arrives as an argument, read before the close can overwrite errno, and is set again
  // afterwards for the caller.
  auto give_up = [&](int error) {
    calls.close(fd);
    errno = error;
    return -1;
  };
  FileInfo info;
  if (calls.fstat(fd, info) != 0) return give_up(errno);
  if (!info.regular) return give_up(EINVAL);
  const int fl = calls.get_flags(fd);
  if (fl < 0 || calls.set_flags(fd, fl & ~O_NONBLOCK) != 0 ||
      (truncate && calls.truncate(fd, 0) != 0))
    return give_up(errno);
  return fd;
}
