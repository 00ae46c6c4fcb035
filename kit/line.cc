// Lines over descriptors and in memory; see line.h.
#include "kit/line.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {

struct FdLine : Line {
  int in_fd, out_fd;
  std::string name;
  bool terminal;
  bool in_gone = false;   // end of input: the caller hung up
  bool out_gone = false;  // the output cannot be written any more

  FdLine(int in, int out, std::string n)
      : in_fd(in), out_fd(out), name(std::move(n)), terminal(::isatty(in) && ::isatty(out)) {}

  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (in_gone) return -1;
    pollfd p{in_fd, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR && timeout_ms < 0);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    ssize_t got;
    do {
      got = ::read(in_fd, data, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (got <= 0) {
      in_gone = true;  // end of file or a dead line: never retried
      return -1;
    }
    return static_cast<int>(got);
  }

  bool write(const uint8_t* data, std::size_t n) override {
    if (out_gone) return false;
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = ::write(out_fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{out_fd, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) {
          out_gone = true;
          return false;
        }
        continue;
      }
      if (w <= 0) {
        out_gone = true;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    return true;
  }

  std::string describe() const override { return name; }
  bool is_terminal() const override { return terminal; }
};

}  // namespace

std::unique_ptr<Line> make_fd_line(int in_fd, int out_fd, std::string name) {
  return std::make_unique<FdLine>(in_fd, out_fd, std::move(name));
}

int MemoryLine::read(uint8_t* data, std::size_t n, int timeout_ms) {
  if (gone) return -1;
  if (!typed_ahead.empty()) {
    data[0] = static_cast<uint8_t>(typed_ahead[0]);
    typed_ahead.erase(0, 1);
    return 1;
  }
  if (timeout_ms == 0) return 0;
  if (input_pos >= input.size()) {
    if (hang_up_at_end) {
      gone = true;
      return -1;
    }
    return 0;
  }
  // One byte at a time, so that every key arrives as a separate read, as it
  // does from a real caller.
  (void)n;
  data[0] = static_cast<uint8_t>(input[input_pos++]);
  return 1;
}

bool MemoryLine::write(const uint8_t* data, std::size_t n) {
  if (gone) return false;
  output.append(reinterpret_cast<const char*>(data), n);
  return true;
}
