// The POSIX wake-up: an eventfd, made when the program starts, so that a
// signal handler finds it ready; see wake.h.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/wake.h"

namespace {

// Never one of the standard descriptors: this is made before main, when a
// program started with 0, 1 or 2 closed has not yet filled them (see
// take_standard_descriptors), and the wake-up would then be read or written
// as standard input or output.
int make_wake_fd() {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = high;
  }
  return fd;
}

void renew_in_child();

int first_wake_fd() {
  ::pthread_atfork(nullptr, nullptr, renew_in_child);
  return make_wake_fd();
}

// Made before main runs: a handler or a thread may post at any moment of the
// run. Renewed only in a forked child, before anything else runs there.
int wake_fd = first_wake_fd();
std::atomic<unsigned> posts{0};  // lock-free, so a handler may count

// A forked child gets a wake-up of its own: one shared with the parent would
// let either take the other's wake-ups.
void renew_in_child() {
  if (wake_fd >= 0) ::close(wake_fd);
  wake_fd = make_wake_fd();
}

}  // namespace

int wake_descriptor() {
  return wake_fd;
}

void wake_post() {
  if (wake_fd < 0) return;
  posts.fetch_add(1);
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

unsigned wake_posts() {
  return posts.load();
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
