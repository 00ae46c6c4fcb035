// Waiting on a program's opens of a file; see open_watch.h.
#include "tests/support/open_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

namespace {

// Counts opens of one path through a non-blocking inotify descriptor, against a deadline on the
// monotonic clock, which setting the system time does not move. The constructor sets the watch,
// and a failure leaves `fd_` at -1, so waiting returns false at once. `seen_` keeps its total
// between calls.
long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

OpenWatch::OpenWatch(const std::string& path) {
  fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) close(fd_);
}

bool OpenWatch::wait_for_opens(int count, int timeout_ms) {
  if (fd_ < 0) return false;
  const long long until = now_ms() + timeout_ms;
  while (seen_ < count) {
    const long long left = until - now_ms();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    // One read may return several events, each followed by `len` bytes of name.
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->mask & IN_OPEN) ++seen_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return true;
}
