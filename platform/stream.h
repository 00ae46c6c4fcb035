// File streams with the DOS run time's behaviour: text mode writes "\n" as CR LF
// and reads CR LF (or a bare LF) as "\n", a Ctrl-Z ends a text file, and a line
// read with a limit takes one whole line or the first characters of a longer one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_failure.h"
#include "platform/stop.h"

// No file of the programs is anywhere near this size: a stream reads no further
// than this, and a file that goes on past it counts as one that could not be
// read, so that a runaway or decoy file can never keep a reader busy forever.
inline constexpr int64_t kStreamReadLimit = int64_t{32} << 20;

// True when a file call that gave `result` failed with EINTR and should simply
// be made again: a signal broke into it and the program is not asked to stop
// (stop.h); once it is, an interrupted file call fails instead.
bool retry_file_call(int64_t result);

struct StreamMode {
  bool read = false;
  bool write = false;
  bool append = false;
  bool create = false;
  bool truncate = false;
  bool text = true;
};

// Parses a stream mode of the C run time ("rt", "r+b", "a+t", "ab", "wb", "wt"...).
// A mode without 'b' is text. Gives false for a mode that is not one.
bool parse_stream_mode(std::string_view mode, StreamMode& out);

class Stream {
 public:
  // Takes ownership of an open descriptor.
  Stream(int fd, const StreamMode& mode);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads at most max_chars characters, stopping after a line end ("\n", which
  // it keeps). Gives false, leaving `out` unchanged, when the end of the file
  // comes before any character. A file longer than kStreamReadLimit bytes
  // fails every read past that many; one of exactly that many ends there.
  bool read_line(std::string& out, std::size_t max_chars);
  // Reads up to n bytes (binary streams); gives the count read.
  std::size_t read(void* data, std::size_t n);
  // Reads up to n bytes from `offset` on, straight from the file and without
  // moving the stream's place: for a record file, which no text stream's
  // reading bound applies to. Gives the count read (short only at the end of
  // the file), or -1 on a read error (errno set).
  int64_t read_at(int64_t offset, void* data, std::size_t n);
  // Cuts off a Ctrl-Z that ends the file, as an append in text mode does, for
  // a stream that keeps the text rules of an append by hand.
  void drop_trailing_ctrl_z();
  // Writes n bytes in one system call as far as it goes (binary); gives the
  // count written, which is short on a full disk or an I/O error.
  std::size_t write(const void* data, std::size_t n);
  // Writes text, "\n" becoming CR LF in text mode. Gives false on a short write.
  bool write_text(std::string_view text);
  bool seek(int64_t offset, int whence);  // whence as lseek: 0 set, 1 current, 2 end
  int64_t tell();
  int64_t size();
  bool truncate(int64_t length);
  // When the file's contents last changed, in seconds since 1970, as the file
  // system says; false when it does not say.
  bool modified_seconds(int64_t& out);
  bool at_eof() const { return eof_; }
  // True once a read met an I/O error rather than the end of the file, so that
  // a copy can tell a file it read whole from one it could not.
  bool read_failed() const { return read_failed_; }
  // The descriptor, for the platform's own steps on an open file (a flush
  // before a rename); the layers above use the stream's calls.
  int fd() const { return fd_; }
  // For a file that other machines reach through their own clients: when the
  // stream has written, its data is flushed to the file system before the
  // descriptor (and with it a hold on the file) is closed.
  void sync_before_close(bool on) { sync_before_close_ = on; }

 private:
  int next_byte();  // -1 at the end; fills the read buffer as needed
  // One read of at most n bytes that stays within kStreamReadLimit: gives the
  // count, 0 at the end of the file, -1 on an error or (EFBIG) for a file
  // that goes on past the limit.
  int64_t read_within_limit(char* data, std::size_t n);
  void drop_read_buffer();

  int fd_;
  StreamMode mode_;
  int64_t read_total_ = 0;  // bytes taken from the file, for kStreamReadLimit
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  bool sync_before_close_ = false;
  bool wrote_ = false;
};

// For a text stream opened for appending: a Ctrl-Z that ends the file is cut
// off first, as the DOS run time does, so that appended lines are not hidden
// behind it from every reader.
void drop_trailing_ctrl_z(int fd, const StreamMode& mode);

// The bytes a text stream writes for `text`: each "\n" becomes CR LF.
std::string dos_text(std::string_view text);

// True for a text file opened for reading that is longer than kStreamReadLimit:
// no text file of the programs comes near it, so it counts as one that cannot
// be opened, before any of it is read.
bool too_long_to_read(int fd, const StreamMode& mode);

// Opens a stream the ordinary way, with the mode alone deciding (no sharing);
// only an ordinary file opens (see open_regular), and no text file to be read
// that is too long to be one of ours (see too_long_to_read). When it gives
// null, *why (in the form that takes it) says which step failed and the system's reason.
std::unique_ptr<Stream> open_stream(const std::string& path, std::string_view mode);
std::unique_ptr<Stream> open_stream(const std::string& path, std::string_view mode,
                                    FileFailure* why);

// Opens a path as open(2) does (the system's flags), but only an ordinary
// file: a FIFO, a device, a socket or a directory is refused (-1, errno
// EINVAL) without ever blocking, because it is opened non-blocking and its
// kind checked before it is used. O_TRUNC takes effect only once the file is
// known to be an ordinary one. The descriptor given back blocks as usual and
// is never inherited by a program we start. An open interrupted by a signal
// that asks the program to stop is not tried again. Every call goes through
// the file seam.
int open_regular(const std::string& path, int flags, mode_t mode = 0666);

// ---- The system's part (stream_posix.cc, stream_win32.cc) -------------------
// The flags open_regular adds to every open: never inherited, and opened
// without blocking (kRegularOpenNonBlocking, taken off again once the file is
// known to be an ordinary one; 0 where an open never blocks on a device).
extern const int kRegularOpenFlags;
extern const int kRegularOpenNonBlocking;
