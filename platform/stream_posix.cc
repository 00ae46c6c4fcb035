// DOS-style file streams, the POSIX part: descriptors, opening only ordinary
// files, reading and writing bytes; see stream.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_calls.h"
#include "platform/stream.h"

namespace {

// True when a call that failed with errno EINTR should simply be made again.
bool retry_after(int64_t result) {
  return result < 0 && errno == EINTR && !stop_requested();
}

}  // namespace

int open_regular(const std::string& path, int flags, mode_t mode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  int fd;
  do {
    fd = file_calls().open(path.c_str(), flags | O_NONBLOCK, static_cast<int>(mode));
  } while (retry_after(fd));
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

Stream::~Stream() {
  if (fd_ < 0) return;
  if (sync_before_close_ && wrote_) ::fdatasync(fd_);
  ::close(fd_);
}

void Stream::drop_read_buffer() {
  // Puts the descriptor back where the reader stands, so that a write or a seek
  // after buffered reading lands where the caller expects it.
  if (pos_ < buffer_.size()) {
    ::lseek(fd_, -static_cast<off_t>(buffer_.size() - pos_), SEEK_CUR);
    read_total_ -= static_cast<int64_t>(buffer_.size() - pos_);
  }
  buffer_.clear();
  pos_ = 0;
}

int Stream::next_byte() {
  if (pos_ >= buffer_.size()) {
    int64_t got = -1;
    errno = EFBIG;  // unless a read is made below
    if (read_total_ < kStreamReadLimit) {
      buffer_.resize(4096);
      do {
        got = file_calls().read(fd_, buffer_.data(), buffer_.size());
      } while (retry_after(got));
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
    int64_t got = -1;
    errno = EFBIG;  // unless a read is made below
    if (read_total_ < kStreamReadLimit) {
      const std::size_t room = static_cast<std::size_t>(kStreamReadLimit - read_total_);
      got = file_calls().read(fd_, p + done, std::min(n - done, room));
    }
    if (retry_after(got)) continue;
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
    int64_t w = file_calls().write(fd_, p + done, n - done);
    if (retry_after(w)) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

bool Stream::seek(int64_t offset, int whence) {
  drop_read_buffer();
  eof_ = false;
  return ::lseek(fd_, static_cast<off_t>(offset), whence) >= 0;
}

int64_t Stream::tell() {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at) - static_cast<int64_t>(buffer_.size() - pos_);
}

int64_t Stream::size() {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool Stream::truncate(int64_t length) {
  wrote_ = true;
  return file_calls().truncate(fd_, length) == 0;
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

bool too_long_to_read(int fd, const StreamMode& mode) {
  struct stat st {};
  return mode.text && mode.read && ::fstat(fd, &st) == 0 && st.st_size > kStreamReadLimit;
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
