// DOS-style file streams, the Windows part: opening descriptors of the C run
// time, always in binary mode (the run time's own text mode would turn "\n"
// into CR LF a second time over the text rules of stream.cc), shared for
// reading and writing like a DOS compatibility-mode open; see stream.h.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/file_calls.h"
#include "platform/stream.h"

void drop_trailing_ctrl_z(int fd, const StreamMode& mode) {
  if (!mode.text || !mode.append) return;
  struct _stati64 st {};
  if (::_fstati64(fd, &st) != 0 || st.st_size == 0) return;
  char last = 0;
  const int64_t at = ::_lseeki64(fd, 0, SEEK_CUR);
  if (::_lseeki64(fd, st.st_size - 1, SEEK_SET) >= 0 && ::_read(fd, &last, 1) == 1 && last == 26) {
    if (::_chsize_s(fd, st.st_size - 1) != 0) {
      // Left as it is: the lines still go at the end.
    }
  }
  ::_lseeki64(fd, at < 0 ? 0 : at, SEEK_SET);
}

// The C run time's flags (O_RDWR, O_CREAT...) as they are, always binary and
// never inherited; a read-only file refuses every open for writing. A
// device (CON, NUL, a COM port) or a pipe is refused once it is open, before
// anything is truncated.
int open_regular(const std::string& path, int flags, mode_t mode) {
  const bool truncate = (flags & _O_TRUNC) != 0;
  flags = (flags & ~_O_TRUNC) | _O_BINARY | _O_NOINHERIT;
  int fd = -1;
  const int pmode = _S_IREAD | ((mode & 0222) ? _S_IWRITE : 0);
  if (::_sopen_s(&fd, path.c_str(), flags, _SH_DENYNO, pmode) != 0 || fd < 0) return -1;
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (GetFileType(h) != FILE_TYPE_DISK) {
    ::_close(fd);
    errno = EINVAL;
    return -1;
  }
  if (truncate && ::_chsize_s(fd, 0) != 0) {
    const int e = errno;
    ::_close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

std::unique_ptr<Stream> open_stream(const std::string& path, std::string_view mode) {
  StreamMode m;
  if (!parse_stream_mode(mode, m)) return nullptr;
  int flags = (m.read && m.write) ? _O_RDWR : (m.write ? _O_WRONLY : _O_RDONLY);
  if (m.create) flags |= _O_CREAT;
  if (m.truncate) flags |= _O_TRUNC;
  if (m.append) flags |= _O_APPEND;
  const int fd = open_regular(path, flags);
  if (fd < 0) return nullptr;
  if (too_long_to_read(fd, m)) {
    ::_close(fd);
    return nullptr;
  }
  drop_trailing_ctrl_z(fd, m);
  return std::make_unique<Stream>(fd, m);
}
