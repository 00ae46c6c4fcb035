// DOS-style file streams, the POSIX part: opening only ordinary files, and a
// Ctrl-Z cut off a text file before appending; see stream.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_calls.h"
#include "platform/stream.h"

int open_regular(const std::string& path, int flags, mode_t mode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  int fd;
  do {
    fd = file_calls().open(path.c_str(), flags | O_NONBLOCK, static_cast<int>(mode));
  } while (retry_file_call(fd));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
      (truncate && file_calls().truncate(fd, 0) != 0)) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void drop_trailing_ctrl_z(int fd, const StreamMode& mode) {
  if (!mode.text || !mode.append) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return;
  char last = 0;
  if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last == 26) {
    if (file_calls().truncate(fd, st.st_size - 1) != 0) {
      // Left as it is: the lines still go at the end.
    }
  }
}

std::unique_ptr<Stream> open_stream(const std::string& path, std::string_view mode) {
  StreamMode m;
  if (!parse_stream_mode(mode, m)) return nullptr;
  int flags = O_CLOEXEC;
  flags |= (m.read && m.write) ? O_RDWR : (m.write ? O_WRONLY : O_RDONLY);
  if (m.create) flags |= O_CREAT;
  if (m.truncate) flags |= O_TRUNC;
  if (m.append) flags |= O_APPEND;
  const int fd = open_regular(path, flags);
  if (fd < 0) return nullptr;
  if (too_long_to_read(fd, m)) {
    ::close(fd);
    return nullptr;
  }
  drop_trailing_ctrl_z(fd, m);
  return std::make_unique<Stream>(fd, m);
}
