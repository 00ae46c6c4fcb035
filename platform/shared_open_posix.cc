// The POSIX part of the shared opens: the kernel's own wait for a held file
// on a local disk, and what the mount says of where the locks go; see
// shared_open.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/file_calls.h"
#include "platform/shared_open.h"

namespace {

// The signal that breaks into a blocking lock request so that the caller's
// line can be watched; its handler does nothing, and it is installed without
// SA_RESTART so that the request comes back with EINTR.
constexpr int watch_every_ms = 50;

void on_watch_tick(int) {}

int watch_signal() {
  return SIGRTMIN + 7;
}

}  // namespace

bool access_denied_can_be_a_hold() {
  return false;
}

// On a local disk the kernel queues the request and grants it the moment the
// holder lets go. A timer breaks into it every watch_every_ms for `watch`; it
// is stopped while `watch` runs, so that the kit's own calls are never cut
// short by it, and it repeats while the request waits, so that a tick that
// comes just before the request is made cannot leave it asleep. On a shared
// file system the retry stays: NFS and SMB clients poll the server for a
// blocked lock at growing intervals, and a FUSE daemon need not let a signal
// break into a blocked request.
OpenStatus wait_for_hold(const std::string& path, bool truncate, bool append, bool (*watch)(),
                         int& fd_out) {
  FileCalls& calls = file_calls();
  const int fd = open_regular(path, O_RDWR | (append ? O_APPEND : 0));
  if (fd < 0) return OpenStatus::other;
  FileInfo info;
  if (calls.file_system(fd) != FileSystemKind::local || calls.fstat(fd, info) != 0 ||
      info.read_only) {
    calls.close(fd);
    return OpenStatus::other;
  }
  static bool handler_set = false;
  if (!handler_set) {
    struct sigaction sa {};
    sa.sa_handler = on_watch_tick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (::sigaction(watch_signal(), &sa, nullptr) != 0) {
      calls.close(fd);
      return OpenStatus::other;
    }
    handler_set = true;
  }
  sigevent sev{};
  sev.sigev_notify = SIGEV_THREAD_ID;
  sev.sigev_signo = watch_signal();
  sev._sigev_un._tid = ::gettid();  // the thread that waits
  timer_t timer;
  if (::timer_create(CLOCK_MONOTONIC, &sev, &timer) != 0) {
    calls.close(fd);
    return OpenStatus::other;
  }
  itimerspec every{};
  every.it_value.tv_nsec = every.it_interval.tv_nsec = watch_every_ms * 1'000'000L;
  const itimerspec stop{};
  OpenStatus result = OpenStatus::other;
  for (;;) {
    ::timer_settime(timer, 0, &every, nullptr);
    const int r = calls.lock(fd, true);
    const int e = errno;
    if (r == 0) {
      // The timer goes before anything else runs, so that no tick cuts the
      // steps of the taken hold short; the file is on a local disk (asked
      // before the wait), where those steps need no asking again.
      ::timer_delete(timer);
      // A holder that replaced the file by a rename let go of a file that is
      // no longer at the name: the caller's retry opens the one there now.
      result =
          names_open_file(path, fd) == 1 && after_hold_taken(fd, truncate, FileSystemKind::local)
              ? OpenStatus::ok
              : OpenStatus::other;
      break;
    }
    ::timer_settime(timer, 0, &stop, nullptr);
    if (e != EINTR || !watch()) {
      ::timer_delete(timer);
      if (e == EINTR) result = OpenStatus::denied;
      break;
    }
  }
  if (result == OpenStatus::ok) {
    fd_out = fd;
  } else {
    calls.close(fd);
  }
  return result;
}

bool locks_stay_on_this_machine(const std::string& dir) {
  FileInfo info;
  if (file_calls().stat(dir.empty() ? "." : dir.c_str(), info) != 0) return false;
  const dev_t dev = static_cast<dev_t>(info.device);
  const std::string device =
      " " + std::to_string(major(dev)) + ":" + std::to_string(minor(dev)) + " ";
  // The kernel's list of mounts, one line each, read through the file seam.
  auto mounts = open_stream("/proc/self/mountinfo", "rb");
  std::string line;
  while (mounts && mounts->read_line(line, 64 * 1024)) {
    if (line.find(device) != std::string::npos && mount_keeps_locks_local(line)) return true;
  }
  return false;
}
