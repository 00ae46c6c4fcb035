// DOS-style file streams, the Windows part: descriptors of the C run time,
// always opened in binary mode (the run time's own text mode would turn "\n"
// into CR LF a second time over the text rules of stream.cc), shared for
// reading and writing like a DOS compatibility-mode open; see stream.h.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>

#include "platform/file_calls.h"
#include "platform/stream.h"

Stream::~Stream() {
  if (fd_ < 0) return;
  if (sync_before_close_ && wrote_) ::_commit(fd_);
  ::_close(fd_);
}

void Stream::drop_read_buffer() {
  // Puts the descriptor back where the reader stands, so that a write or a seek
  // after buffered reading lands where the caller expects it.
  if (pos_ < buffer_.size()) {
    ::_lseeki64(fd_, -static_cast<int64_t>(buffer_.size() - pos_), SEEK_CUR);
    read_total_ -= static_cast<int64_t>(buffer_.size() - pos_);
  }
  buffer_.clear();
  pos_ = 0;
}

int Stream::next_byte() {
  if (pos_ >= buffer_.size()) {
    int got = -1;
    errno = EFBIG;  // unless a read is made below
    if (read_total_ < kStreamReadLimit) {
      buffer_.resize(4096);
      got = static_cast<int>(file_calls().read(fd_, buffer_.data(), buffer_.size()));
    }
    if (got > 0) read_total_ += got;
    if (got <= 0) {
      if (got < 0) read_failed_ = true;
      buffer_.clear();
      pos_ = 0;
      return -1;
    }
    buffer_.resize(static_cast<std::size_t>(got));
    pos_ = 0;
  }
  return static_cast<unsigned char>(buffer_[pos_++]);
}

std::size_t Stream::read(void* data, std::size_t n) {
  drop_read_buffer();
  std::size_t done = 0;
  auto* p = static_cast<char*>(data);
  while (done < n) {
    int got = -1;
    errno = EFBIG;  // unless a read is made below
    if (read_total_ < kStreamReadLimit) {
      const std::size_t room = static_cast<std::size_t>(kStreamReadLimit - read_total_);
      got = static_cast<int>(file_calls().read(fd_, p + done, std::min(n - done, room)));
    }
    if (got > 0) read_total_ += got;
    if (got <= 0) {
      if (got < 0) read_failed_ = true;
      eof_ = true;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t Stream::write(const void* data, std::size_t n) {
  drop_read_buffer();
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(data);
  if (n > 0) wrote_ = true;
  while (done < n) {
    const int w = static_cast<int>(file_calls().write(fd_, p + done, n - done));
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

bool Stream::seek(int64_t offset, int whence) {
  drop_read_buffer();
  eof_ = false;
  return ::_lseeki64(fd_, offset, whence) >= 0;
}

int64_t Stream::tell() {
  const int64_t at = ::_lseeki64(fd_, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at) - static_cast<int64_t>(buffer_.size() - pos_);
}

int64_t Stream::size() {
  struct _stati64 st {};
  return ::_fstati64(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool Stream::truncate(int64_t length) {
  wrote_ = true;
  return file_calls().truncate(fd_, length) == 0;
}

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

bool too_long_to_read(int fd, const StreamMode& mode) {
  struct _stati64 st {};
  return mode.text && mode.read && ::_fstati64(fd, &st) == 0 && st.st_size > kStreamReadLimit;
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
