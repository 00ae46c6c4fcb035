// The POSIX part of the shared opens: the kernel's own wait for a held file
// on a local disk, and what the mount says of where the locks go; see
// shared_open.h.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/file_calls.h"
#include "platform/shared_open.h"
#include "platform/wake.h"

namespace {

// The signal that breaks into the blocking lock request when the wait is to
// end; its handler does nothing, and it is installed without SA_RESTART so
// that the request comes back with EINTR.
void on_interrupt(int) {}

int interrupt_signal() {
  return SIGRTMIN + 7;
}

// The blocking lock request, made by a thread of its own while the program's
// own thread sleeps on the caller's line and the wake-up.
struct LockRequest {
  int fd = -1;
  std::atomic<bool> give_up{false};  // the wait is over: make no request again
  std::atomic<bool> done{false};     // `result` and `error` are there
  int result = -1, error = 0;
};

void* request_lock(void* arg) {
  LockRequest& req = *static_cast<LockRequest*>(arg);
  // The thread starts with every signal blocked (the program's signals stay
  // with its own thread); it takes only the one that ends its request.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, interrupt_signal());
  ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  for (;;) {
    if (req.give_up.load()) {
      req.result = -1;
      req.error = EINTR;
      break;
    }
    req.result = file_calls().lock(req.fd, true);
    req.error = errno;
    if (req.result == 0 || req.error != EINTR) break;
  }
  req.done.store(true);
  wake_post();
  return nullptr;
}

// Ends the request of a wait that is over and joins its thread. The signal is
// sent again until the thread is done: one that comes just before the request
// is made would leave the request asleep.
void end_request(LockRequest& req, pthread_t thread) {
  req.give_up.store(true);
  while (!req.done.load()) {
    ::pthread_kill(thread, interrupt_signal());
    const timespec a_moment{0, 1'000'000};
    ::nanosleep(&a_moment, nullptr);
  }
  ::pthread_join(thread, nullptr);
}

}  // namespace

bool access_denied_can_be_a_hold() {
  return false;
}

// On a local disk the kernel queues the request and grants it the moment the
// holder lets go. The request waits in a thread of its own, which posts a
// wake-up when it ends; meanwhile `watch` sleeps on the caller's line and the
// wake-up, so that the program wakes only for the grant, the caller, a
// signal or a deadline. On a shared file system the retry stays: NFS and SMB
// clients poll the server for a blocked lock at growing intervals, and a FUSE
// daemon need not let a signal break into a blocked request.
OpenStatus wait_for_hold(const std::string& path, bool truncate, bool append, bool (*watch)(),
                         int& fd_out) {
  FileCalls& calls = file_calls();
  const int fd = open_regular(path, O_RDWR | (append ? O_APPEND : 0));
  if (fd < 0) return OpenStatus::other;
  FileInfo info;
  if (calls.file_system(fd) != FileSystemKind::local || calls.fstat(fd, info) != 0 ||
      info.read_only || wake_descriptor() < 0) {
    calls.close(fd);
    return OpenStatus::other;
  }
  static bool handler_set = false;
  if (!handler_set) {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (::sigaction(interrupt_signal(), &sa, nullptr) != 0) {
      calls.close(fd);
      return OpenStatus::other;
    }
    handler_set = true;
  }
  LockRequest req;
  req.fd = fd;
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, nullptr, request_lock, &req) == 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {  // no thread to be had: the caller retries
    calls.close(fd);
    return OpenStatus::other;
  }
  bool ended_by_watch = false;
  while (!req.done.load()) {
    if (!watch()) {
      ended_by_watch = true;
      break;
    }
  }
  if (ended_by_watch) {
    end_request(req, thread);
  } else {
    ::pthread_join(thread, nullptr);
  }
  // A hold granted as the wait ended is still had.
  OpenStatus result = ended_by_watch ? OpenStatus::denied : OpenStatus::other;
  if (req.result == 0) {
    // A holder that replaced the file by a rename let go of a file that is
    // no longer at the name: the caller's retry opens the one there now.
    result =
        names_open_file(path, fd) == 1 && after_hold_taken(fd, truncate, FileSystemKind::local)
            ? OpenStatus::ok
            : OpenStatus::other;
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
