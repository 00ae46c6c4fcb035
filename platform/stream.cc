// DOS-style file streams, the part every system shares: the modes, the text
// rules (line ends, Ctrl-Z, line limits), the read buffer and the read limit;
// the system calls themselves go through the file seam (file_calls.h); see
// stream.h. A stop request (stop.h) ends the retrying of an interrupted call.
#include "platform/stream.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>

#include "platform/file_calls.h"
#include "platform/stop.h"

// Looks at errno, so it must run straight after the call, before anything else can change it. Once
// a stop is requested, the interrupted call is no longer repeated and its caller sees a plain
// failure with EINTR.
bool retry_file_call(int64_t result) {
  return result < 0 && errno == EINTR && !stop_requested();
}

// Fills a local first, so out keeps its old value when the mode is refused. The letters after the
// first may come in either order: "r+b" gives read and write with text off.
bool parse_stream_mode(std::string_view mode, StreamMode& out) {
  if (mode.empty()) return false;
  StreamMode m;
  switch (mode[0]) {
    case 'r':
      m.read = true;
      break;
    case 'w':
      m.write = m.create = m.truncate = true;
      break;
    case 'a':
      m.write = m.create = m.append = true;
      break;
    default:
      return false;
  }
  for (char c : mode.substr(1)) {
    if (c == '+')
      m.read = m.write = true;
    else if (c == 'b')
      m.text = false;
    else if (c == 't')
      m.text = true;
    else
      return false;
  }
  out = m;
  return true;
}

Stream::Stream(int fd, const StreamMode& mode) : fd_(fd), mode_(mode) {}

Stream::~Stream() {
  if (fd_ < 0) return;
  // Must come before the close, while the descriptor is still valid.
  if (sync_before_close_ && wrote_) file_calls().data_sync(fd_);
  file_calls().close(fd_);
}

void Stream::drop_read_buffer() {
  // Puts the descriptor back where the reader stands, so that a write or a seek
  // after buffered reading lands where the caller expects it.
  if (pos_ < buffer_.size()) {
    // With 4096 bytes buffered and 100 consumed, this seeks back 3996. The same amount leaves
    // read_total_, or those bytes would count twice against the limit when they are read again.
    file_calls().seek(fd_, -static_cast<int64_t>(buffer_.size() - pos_), SEEK_CUR);
    read_total_ -= static_cast<int64_t>(buffer_.size() - pos_);
  }
  buffer_.clear();
  pos_ = 0;
}

// Reads at most what the limit still allows. It leaves read_total_ alone: each caller adds what it
// got, so a new caller must do so too.
int64_t Stream::read_within_limit(char* data, std::size_t n) {
  if (read_total_ < kStreamReadLimit) {
    const auto room = static_cast<std::size_t>(kStreamReadLimit - read_total_);
    int64_t got;
    do {
      got = file_calls().read(fd_, data, std::min(n, room));
    } while (retry_file_call(got));
    return got;
  }
  // At the limit a file that ends there has been read whole; one that goes
  // on past it is too long to be one of ours.
  char probe;
  int64_t got;
  do {
    got = file_calls().read(fd_, &probe, 1);
  } while (retry_file_call(got));
  if (got == 0) return 0;
  if (got > 0) errno = EFBIG;
  return -1;
}

int Stream::next_byte() {
  if (pos_ >= buffer_.size()) {
    buffer_.resize(4096);
    const int64_t got = read_within_limit(buffer_.data(), buffer_.size());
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
  // The unsigned cast keeps byte 0xFF at 255, apart from the -1 that means end or failure.
  return static_cast<unsigned char>(buffer_[pos_++]);
}

std::size_t Stream::read(void* data, std::size_t n) {
  drop_read_buffer();
  std::size_t done = 0;
  auto* p = static_cast<char*>(data);
  while (done < n) {
    const int64_t got = read_within_limit(p + done, n - done);
    if (got > 0) read_total_ += got;
    if (got <= 0) {
      if (got < 0) read_failed_ = true;
      // Set for a failure as well as for the end; read_failed_ tells the two apart.
      eof_ = true;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Works beside the sequential reader: it touches neither the buffer nor read_total_, and the read
// limit does not apply. A short count means the end was reached; a failure gives -1 even if some
// bytes had already arrived.
int64_t Stream::read_at(int64_t offset, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const int64_t got =
        file_calls().pread(fd_, p + done, n - done, offset + static_cast<int64_t>(done));
    if (retry_file_call(got)) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<int64_t>(done);
}

void Stream::drop_trailing_ctrl_z() {
  drop_read_buffer();
  StreamMode as_text_append = mode_;
  // The free function returns at once unless both flags are set, so they are forced on in a copy
  // and the stream's own mode stays as it was.
  as_text_append.text = as_text_append.append = true;
  ::drop_trailing_ctrl_z(fd_, as_text_append);
}

std::size_t Stream::write(const void* data, std::size_t n) {
  drop_read_buffer();
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(data);
  // Set before the first attempt, so that a partly failed write is still synced on close.
  if (n > 0) wrote_ = true;
  while (done < n) {
    int64_t w = file_calls().write(fd_, p + done, n - done);
    if (retry_file_call(w)) continue;
    // Zero also ends the loop, which would otherwise spin without progress.
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

bool Stream::seek(int64_t offset, int whence) {
  drop_read_buffer();
  eof_ = false;
  return file_calls().seek(fd_, offset, whence) >= 0;
}

int64_t Stream::tell() {
  const int64_t at = file_calls().seek(fd_, 0, SEEK_CUR);
  // The descriptor runs ahead of the reader by the unread bytes: at 4096 with 10 of 4096 consumed,
  // the answer is 4096 - 4086 = 10.
  return at < 0 ? -1 : at - static_cast<int64_t>(buffer_.size() - pos_);
}

int64_t Stream::size() {
  return file_calls().size(fd_);
}

bool Stream::modified_seconds(int64_t& out) {
  FileInfo info;
  if (file_calls().fstat(fd_, info) != 0) return false;
  out = info.modified_ns / 1'000'000'000;
  return true;
}

bool Stream::truncate(int64_t length) {
  wrote_ = true;
  return file_calls().truncate(fd_, length) == 0;
}

bool too_long_to_read(int fd, const StreamMode& mode) {
  return mode.text && mode.read && file_calls().size(fd) > kStreamReadLimit;
}

// A line longer than max_chars comes back in pieces over several calls, and CR LF counts as one
// character in text mode. Text before a Ctrl-Z or an unended last line is still returned; the next
// call gives false. On false, out is unchanged.
bool Stream::read_line(std::string& out, std::size_t max_chars) {
  if (eof_ || max_chars == 0) return false;
  std::string line;
  while (line.size() < max_chars) {
    int c = next_byte();
    if (c < 0 || (mode_.text && c == 26)) {  // Ctrl-Z ends a text file
      eof_ = true;
      break;
    }
    if (mode_.text && c == '\r') {
      int d = next_byte();
      if (d == '\n') {
        c = '\n';
      } else if (d >= 0) {
        // Stepping back is possible even if the buffer was refilled between the two bytes, because
        // the second next_byte left pos_ at 1 or more.
        --pos_;  // a lone CR stays a CR
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty()) return false;
  out = std::move(line);
  return true;
}

bool Stream::write_text(std::string_view text) {
  if (!mode_.text) return write(text.data(), text.size()) == text.size();
  const std::string out = dos_text(text);
  return write(out.data(), out.size()) == out.size();
}

std::string dos_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Every LF gains a CR whatever precedes it, so "a\nb" becomes "a\r\nb" and text already
    // holding CR LF would get a second CR.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void drop_trailing_ctrl_z(int fd, const StreamMode& mode) {
  if (!mode.text || !mode.append) return;
  const int64_t size = file_calls().size(fd);
  if (size <= 0) return;
  char last = 0;
  // A size of 10 means looking at offset 9 and cutting to 9. Just one Ctrl-Z goes, even if several
  // stand at the end.
  if (file_calls().pread(fd, &last, 1, size - 1) == 1 && last == 26) {
    if (file_calls().truncate(fd, size - 1) != 0) {
      // Left as it is: the lines still go at the end.
    }
  }
}

int open_regular(const std::string& path, int flags, mode_t mode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  // O_TRUNC is held back until fstat has shown a regular file, so a refused path is never emptied.
  flags = (flags & ~O_TRUNC) | kRegularOpenFlags;
  FileCalls& calls = file_calls();
  int fd;
  do {
    fd = calls.open(path.c_str(), flags, static_cast<int>(mode));
  } while (retry_file_call(fd));
  if (fd < 0) return -1;
  // Takes the error by value because close may overwrite errno.
  auto give_up = [&](int error) {
    calls.close(fd);
    errno = error;
    return -1;
  };
  FileInfo info;
  if (calls.fstat(fd, info) != 0) return give_up(errno);
  if (!info.regular) return give_up(EINVAL);
  if (kRegularOpenNonBlocking != 0) {
    const int fl = calls.get_flags(fd);
    if (fl < 0 || calls.set_flags(fd, fl & ~kRegularOpenNonBlocking) != 0) return give_up(errno);
  }
  if (truncate && calls.truncate(fd, 0) != 0) return give_up(errno);
  return fd;
}

std::unique_ptr<Stream> open_stream(const std::string& path, std::string_view mode,
                                    FileFailure* why) {
  StreamMode m;
  if (!parse_stream_mode(mode, m)) {
    note_failure(why, path, "open", EINVAL, FailureKind::io);
    return nullptr;
  }
  int flags = (m.read && m.write) ? O_RDWR : (m.write ? O_WRONLY : O_RDONLY);
  if (m.create) flags |= O_CREAT;
  if (m.truncate) flags |= O_TRUNC;
  if (m.append) flags |= O_APPEND;
  const int fd = open_regular(path, flags);
  if (fd < 0) {
    // Saved first, since working out the failure kind may change errno, and put back for callers
    // that pass no why.
    const int e = errno;
    if (why) note_failure(why, path, "open", e, open_failure_kind(path, e));
    errno = e;
    return nullptr;
  }
  if (too_long_to_read(fd, m)) {
    file_calls().close(fd);
    note_failure(why, path, "size", EFBIG, FailureKind::io);
    return nullptr;
  }
  drop_trailing_ctrl_z(fd, m);
  return std::make_unique<Stream>(fd, m);
}

std::unique_ptr<Stream> open_stream(const std::string& path, std::string_view mode) {
  return open_stream(path, mode, nullptr);
}
