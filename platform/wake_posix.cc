// The POSIX wake-up: an eventfd, made when the program starts, so that a
// signal handler finds it ready; see wake.h.
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/wake.h"

namespace {

// Made before main runs and never closed: a handler or a thread may post at
// any moment of the run.
const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

}  // namespace

int wake_descriptor() {
  return wake_fd;
}

void wake_post() {
  if (wake_fd < 0) return;
  const int saved = errno;  // a handler must leave errno as it found it
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(wake_fd, &one, sizeof one);
  errno = saved;
}

void wake_clear() {
  if (wake_fd < 0) return;
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t r = ::read(wake_fd, &count, sizeof count);
}

bool wake_wait(int timeout_ms) {
  if (wake_fd < 0) {
    if (timeout_ms > 0) ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return false;
  }
  pollfd p{wake_fd, POLLIN, 0};
  const int r = ::poll(&p, 1, timeout_ms);
  if (r <= 0) return false;
  wake_clear();
  return true;
}
