// The POSIX lines: descriptors, telnet sockets and serial lines; see line.h.
// (The Windows lines are in line_win32.cc.)
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "kit/line.h"
#include "kit/telnet.h"
#include "platform/clock.h"
#include "platform/stop.h"
#include "platform/terminal_mode.h"
#include "platform/wake.h"

namespace {

// Moves the caller's bytes over POSIX descriptors, with one poll-driven base class that the telnet
// and serial lines adapt. Output goes from write() through queue() to send_now(), which sends what
// fits; read() and send_pending() call send_now() again once poll reports room. Input is polled,
// read and passed through filter(), which on a telnet line may itself queue replies, so reading
// can cause sending. Each direction has its own gone flag that is never reset, so a line whose
// output has failed can still deliver input.
class FdLine : public Line {
 public:
  FdLine(int in, int out, std::string n, bool owns)
      : in_fd_(in),
        out_fd_(out),
        name_(std::move(n)),
        owns_(owns),
        terminal_(::isatty(in) && ::isatty(out)) {
    struct stat st {};
    out_socket_ = ::fstat(out, &st) == 0 && S_ISSOCK(st.st_mode);
    // O_NONBLOCK belongs to the open file description, not to this descriptor number, so other
    // holders of the same terminal or pipe see it too, and input may turn non-blocking with it. A
    // socket gets MSG_DONTWAIT on each send instead.
    if (!out_socket_) {
      saved_flags_ = ::fcntl(out, F_GETFL);
      if (saved_flags_ != -1 && !(saved_flags_ & O_NONBLOCK))
        ::fcntl(out, F_SETFL, saved_flags_ | O_NONBLOCK);
      else
        saved_flags_ = -1;  // already non-blocking (or unknown): nothing to put back
    }
  }
  // Runs after a derived destructor, so the descriptor is still open while SerialLine restores its
  // settings. Queued output is not sent here; drain it with send_pending() first.
  ~FdLine() override {
    if (saved_flags_ != -1) ::fcntl(out_fd_, F_SETFL, saved_flags_);
    if (owns_) {
      ::close(in_fd_);
      if (out_fd_ != in_fd_) ::close(out_fd_);
    }
  }

  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (in_gone_) return -1;
    // The deadline is fixed once because the loop may poll several times: with 500 ms asked and
    // output moving after 200, the next poll waits 300. For 0 and -1 the timeout goes to poll
    // unchanged.
    const int64_t until = the_clock().millis() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
      const bool out_waits = pending() > 0 && !out_gone_;
      // The input, the output while some waits, and the wake-up (a signal,
      // another thread), always last.
      pollfd p[3] = {{in_fd_, POLLIN, 0}, {out_fd_, POLLOUT, 0}, {wake_descriptor(), POLLIN, 0}};
      nfds_t count = 1;
      if (out_waits) {
        if (out_fd_ == in_fd_)
          p[0].events |= POLLOUT;
        else
          count = 2;
      }
      // Moves the wake-up entry down behind the entries in use, so it is p[count - 1]. With
      // nothing queued it overwrites the output's slot p[1], which is why p[1] is read as output
      // only when out_polled is true.
      if (p[2].fd >= 0) p[count++] = p[2];
      int wait = timeout_ms;
      if (timeout_ms > 0) {
        const int64_t left = until - the_clock().millis();
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      const int r = ::poll(p, count, wait);
      // A signal ends the wait as if time had run out, so the caller gets control back and can
      // check for a stop.
      if (r < 0) return errno == EINTR ? 0 : fail_in();
      if (r == 0) return 0;
      const short in_events = p[0].revents;
      const bool out_polled = out_waits && out_fd_ != in_fd_;
      const short out_events = out_polled ? p[1].revents : (in_events & (POLLOUT | POLLERR));
      if (out_waits && out_events) send_now();
      if (in_events & POLLNVAL) return fail_in();
      // A hang-up still goes on to ::read, since bytes may be left in front of the end of file;
      // the line counts as gone only when that read gives nothing.
      if (in_events & (POLLIN | POLLHUP | POLLERR)) break;
      if (wake_descriptor() >= 0 && p[count - 1].revents) {
        wake_clear();  // the caller looks at what it came for
        return 0;
      }
      // The output has all gone: the caller may have been waiting for that.
      if (out_waits && pending() == 0) return 0;
      // Only output moved: wait on for input.
    }
    ssize_t got;
    // The read is retried after a signal unless a stop was requested; then EINTR falls through and
    // gives 0, not a lost line. n must be above 0, as a zero-length read would look like end of
    // file.
    do {
      got = ::read(in_fd_, data, n);
    } while (got < 0 && errno == EINTR && !stop_requested());
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (got <= 0) return fail_in();  // end of file or a dead line: never retried
    return filter(data, static_cast<std::size_t>(got));
  }

  bool write(const uint8_t* data, std::size_t n) override { return queue(data, n); }

  std::size_t pending() const override { return out_.size() - out_off_; }
  int64_t taken() const override { return taken_; }

  // Polls once, so true can come back with bytes still queued; a caller that wants them all out
  // repeats it while pending() is above 0. Input ends the wait but is left unread.
  bool send_pending(int timeout_ms) override {
    if (out_gone_) return false;
    if (pending() == 0) return true;
    pollfd p[3] = {{out_fd_, POLLOUT, 0}, {in_fd_, POLLIN, 0}, {wake_descriptor(), POLLIN, 0}};
    nfds_t count = in_fd_ == out_fd_ ? 1 : 2;
    if (count == 1) p[0].events |= POLLIN;
    if (p[2].fd >= 0) p[count++] = p[2];
    const int r = ::poll(p, count, timeout_ms);
    if (r < 0 && errno != EINTR) return fail_out();
    if (r > 0 && p[0].revents) send_now();
    if (r > 0 && wake_descriptor() >= 0 && p[count - 1].revents) wake_clear();
    return !out_gone_;
  }

  int wait_descriptors(int* fd, short* events) const override {
    if (in_gone_) return 0;
    const bool out_waits = pending() > 0 && !out_gone_;
    fd[0] = in_fd_;
    events[0] = POLLIN;
    if (!out_waits) return 1;
    if (out_fd_ == in_fd_) {
      events[0] |= POLLOUT;
      return 1;
    }
    fd[1] = out_fd_;
    events[1] = POLLOUT;
    return 2;
  }

  std::string describe() const override { return name_; }
  bool is_terminal() const override { return terminal_; }

 protected:
  // Turns raw bytes into the caller's data bytes in place; gives their count.
  virtual int filter(uint8_t* /*data*/, std::size_t n) { return static_cast<int>(n); }

  // Appends before sending, so new bytes stay behind older queued ones. It does no telnet
  // escaping, which lets commands go out as they are.
  bool queue(const uint8_t* data, std::size_t n) {
    if (out_gone_) return false;
    out_.append(reinterpret_cast<const char*>(data), n);
    send_now();
    return !out_gone_;
  }

  int in_fd_, out_fd_;

 private:
  // Sends what the system takes without waiting.
  void send_now() {
    // If the system takes 600 of 1000 bytes, out_off_ becomes 600 and the next try usually ends in
    // EAGAIN, leaving 400 pending for a later call.
    while (pending() > 0 && !out_gone_) {
      const char* at = out_.data() + out_off_;
      const std::size_t left = pending();
      // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
      // could end the program.
      ssize_t w = out_socket_ ? ::send(out_fd_, at, left, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(out_fd_, at, left);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (w <= 0) {
        fail_out();
        break;
      }
      out_off_ += static_cast<std::size_t>(w);
      taken_ += w;
    }
    drop_sent_output(out_, out_off_);
  }
  int fail_in() {
    in_gone_ = true;
    return -1;
  }
  // The unsent bytes stay in the queue, so pending() can remain above 0; the waiting code
  // therefore tests out_gone_ as well.
  bool fail_out() {
    out_gone_ = true;
    return false;
  }

  std::string name_;
  bool owns_;
  bool terminal_;
  bool out_socket_ = false;
  int saved_flags_ = -1;  // the output descriptor's flags before the line, to put back
  std::string out_;       // queued output; the front up to out_off_ has gone out
  std::size_t out_off_ = 0;
  // Counts bytes on the wire, including telnet escapes, offers and replies.
  int64_t taken_ = 0;
  bool in_gone_ = false;   // end of input: the caller hung up
  bool out_gone_ = false;  // the output cannot be written any more
};

class TelnetLine : public FdLine {
 public:
  TelnetLine(int fd, std::string n) : FdLine(fd, fd, std::move(n), true) {
    // The offer goes through queue() because write() would escape its command bytes as data.
    const std::string offer = telnet_offer();
    filter_.offered();
    queue(reinterpret_cast<const uint8_t*>(offer.data()), offer.size());
  }

  bool write(const uint8_t* data, std::size_t n) override {
    std::string wire;
    telnet_escape(std::string_view(reinterpret_cast<const char*>(data), n), wire);
    return queue(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  }

 protected:
  // Replies are queued even when no data bytes remain; read() then gives 0, which does not mean
  // the line is gone.
  int filter(uint8_t* data, std::size_t n) override {
    std::string out, replies;
    filter_.feed(data, n, the_clock().millis(), out, replies);
    if (!replies.empty()) queue(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
    std::memcpy(data, out.data(), out.size());  // never longer than what came in
    return static_cast<int>(out.size());
  }

 private:
  TelnetFilter filter_;
};

class SerialLine : public FdLine {
 public:
  SerialLine(int fd, std::string n) : FdLine(fd, fd, std::move(n), true) {
    have_saved_ = enter_raw_mode(fd, RawMode::serial_line, TCSANOW, saved_);
  }
  // TCSADRAIN lets output already handed to the driver leave under the raw settings before the old
  // ones return. Without saved settings nothing is written, as saved_ would be all zeros.
  ~SerialLine() override {
    if (have_saved_) ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
  }

 private:
  termios saved_{};
  bool have_saved_ = false;
};

}  // namespace

std::unique_ptr<Line> make_fd_line(int in_fd, int out_fd, std::string name) {
  return std::make_unique<FdLine>(in_fd, out_fd, std::move(name), false);
}

std::unique_ptr<Line> make_telnet_line(int fd, std::string name) {
  return std::make_unique<TelnetLine>(fd, std::move(name));
}

std::unique_ptr<Line> make_serial_line(int fd, std::string name) {
  return std::make_unique<SerialLine>(fd, std::move(name));
}

bool descriptor_is_open(int fd) {
  return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

bool descriptor_is_socket(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// isatty() separates terminals from other character devices, so the null device is refused
// although both are of that file type.
bool descriptor_is_line(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  return S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || ::isatty(fd);
}

bool standard_may_be_line(int fd) {
  return descriptor_is_line(fd);
}

// Any terminal passes, a pty or the local console included.
bool descriptor_is_serial(int fd) {
  return fd >= 0 && ::isatty(fd);
}
