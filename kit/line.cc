// Lines over descriptors, telnet sockets, serial lines and memory; see line.h.
#include "kit/line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "kit/telnet.h"
#include "platform/clock.h"
#include "platform/terminal_mode.h"

// Checked before each write attempt and after an interrupted read, so that a signal can end a wait
// on a stalled line.
volatile sig_atomic_t line_stop_requested = 0;

namespace {

// How long one write may wait for room before the stop flag is looked at again.
constexpr int kWriteSliceMs = 250;

// Reading polls, reads once and hands the bytes to filter(); writing goes through write_raw().
// Subclasses change the two hooks and keep this error handling. Input and output fail separately,
// and a gone flag is never cleared, so later calls on that side fail without touching the
// descriptor.
class FdLine : public Line {
 public:
  FdLine(int in, int out, std::string n, bool owns)
      : in_fd_(in),
        out_fd_(out),
        name_(std::move(n)),
        owns_(owns),
        terminal_(::isatty(in) && ::isatty(out)) {}
  ~FdLine() override {
    if (owns_) {
      ::close(in_fd_);
      // One descriptor may serve both ways; a second close could hit a number already reused
      // elsewhere.
      if (out_fd_ != in_fd_) ::close(out_fd_);
    }
  }

  // Gives a byte count, 0 for nothing yet, or -1 once input is gone. A signal during the poll also
  // gives 0, possibly before the timeout is up.
  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (in_gone_) return -1;
    pollfd p{in_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : fail_in();
    if (r == 0) return 0;
    // A hang-up is not tested here: the read below first delivers bytes still buffered, then meets
    // end of file.
    if (p.revents & POLLNVAL) return fail_in();
    ssize_t got;
    do {
      got = ::read(in_fd_, data, n);
    } while (got < 0 && errno == EINTR && !line_stop_requested);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (got <= 0) return fail_in();  // end of file or a dead line: never retried
    return filter(data, static_cast<std::size_t>(got));
  }

  bool write(const uint8_t* data, std::size_t n) override { return write_raw(data, n); }

  std::string describe() const override { return name_; }
  bool is_terminal() const override { return terminal_; }

 protected:
  // Turns raw bytes into the caller's data bytes in place; gives their count.
  virtual int filter(uint8_t* /*data*/, std::size_t n) { return static_cast<int>(n); }

  // Continues after short writes: if 600 of 1000 bytes are taken, the next attempt offers the
  // other 400. False can therefore follow a partial send. A stop request leaves out_gone_ unset,
  // unlike a real failure.
  bool write_raw(const uint8_t* data, std::size_t n) {
    if (out_gone_) return false;
    std::size_t done = 0;
    while (done < n) {
      if (line_stop_requested) return false;
      ssize_t w = ::write(out_fd_, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A descriptor left non-blocking by the BBS: wait for room in slices.
        pollfd p{out_fd_, POLLOUT, 0};
        int r = ::poll(&p, 1, kWriteSliceMs);
        if (r < 0 && errno != EINTR) return fail_out();
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return fail_out();
        continue;
      }
      if (w <= 0) return fail_out();
      done += static_cast<std::size_t>(w);
    }
    return true;
  }

  int in_fd_, out_fd_;

 private:
  int fail_in() {
    in_gone_ = true;
    return -1;
  }
  bool fail_out() {
    out_gone_ = true;
    return false;
  }

  std::string name_;
  bool owns_;
  bool terminal_;
  bool in_gone_ = false;   // end of input: the caller hung up
  bool out_gone_ = false;  // the output cannot be written any more
};

class TelnetLine : public FdLine {
 public:
  // The offer skips write(), because escaping would turn its command bytes into data.
  TelnetLine(int fd, std::string n) : FdLine(fd, fd, std::move(n), true) {
    const std::string offer = telnet_offer();
    filter_.offered();
    write_raw(reinterpret_cast<const uint8_t*>(offer.data()), offer.size());
  }

  // Byte 255 introduces a telnet command, so as data it must travel doubled.
  bool write(const uint8_t* data, std::size_t n) override {
    std::string wire;
    telnet_escape(std::string_view(reinterpret_cast<const char*>(data), n), wire);
    return write_raw(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  }

 protected:
  // Runs inside read(), so negotiation is answered only while the caller keeps reading. If no data
  // bytes remain, read() gives 0, just as on a timeout.
  int filter(uint8_t* data, std::size_t n) override {
    std::string out, replies;
    filter_.feed(data, n, the_clock().millis(), out, replies);
    if (!replies.empty())
      write_raw(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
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
  // Runs before the base destructor closes the descriptor, while the settings can still be
  // restored. TCSADRAIN lets pending output leave first.
  ~SerialLine() override {
    if (have_saved_) ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
  }

 private:
  termios saved_{};
  bool have_saved_ = false;
};

}  // namespace

// The caller keeps ownership of these descriptors; the telnet and serial lines close theirs.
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

// Delivers one byte per call whatever n is, so data must have room for one. Typed-ahead bytes come
// before input, and a negative timeout means one hour on the clock.
int MemoryLine::read(uint8_t* data, std::size_t n, int timeout_ms) {
  ++reads;
  (void)n;
  if (gone) return -1;
  Clock& clock = the_clock();
  const int64_t until = clock.millis() + (timeout_ms < 0 ? 3600000 : timeout_ms);
  for (;;) {
    while (!later.empty() && later.front().at_ms <= clock.millis()) {
      typed_ahead += later.front().bytes;
      later.pop_front();
    }
    if (!typed_ahead.empty()) {
      data[0] = static_cast<uint8_t>(typed_ahead[0]);
      typed_ahead.erase(0, 1);
      return 1;
    }
    // A zero timeout sees only typed-ahead bytes, including those just due; input stays untouched.
    if (timeout_ms == 0) return 0;
    if (input_pos < input.size()) {
      data[0] = static_cast<uint8_t>(input[input_pos++]);
      return 1;
    }
    if (later.empty() && hang_up_at_end) {
      gone = true;
      return -1;
    }
    const int64_t now = clock.millis();
    if (now >= until) return 0;
    int64_t wake = until;
    // Sleeps to the next arrival or the deadline, whichever is sooner. At 200 with a timeout of
    // 1000 and bytes due at 500, it sleeps 300, then loops to collect them.
    if (!later.empty() && later.front().at_ms < wake) wake = later.front().at_ms;
    clock.sleep_ms(static_cast<int>(wake - now));
  }
}

// The hang-up found by read() ends output too.
bool MemoryLine::write(const uint8_t* data, std::size_t n) {
  if (gone) return false;
  output.append(reinterpret_cast<const char*>(data), n);
  return true;
}
