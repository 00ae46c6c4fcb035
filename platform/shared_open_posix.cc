// The POSIX part of the shared opens: the kernel's own wait for a held file
// on a local disk, and what the mount says of where the locks go; see
// shared_open.h.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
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

// Starts a thread of the wait with every signal blocked (the program's
// signals stay with its own thread); `stack` 0 gives the usual stack. False
// when no thread could be had.
bool start_wait_thread(pthread_t& thread, void* (*run)(void*), void* arg, std::size_t stack) {
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  if (stack > 0) ::pthread_attr_setstacksize(&attr, stack);
  const bool started = ::pthread_create(&thread, &attr, run, arg) == 0;
  ::pthread_attr_destroy(&attr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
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

// ---- The wait on FUSE: a blocking request in a helper process ----------------
//
// A FUSE daemon serves a blocking lock request as soon as the holder lets go
// (GlusterFS's does, across its clients), but it need not let a signal break
// into one: with many requests broken into at once, GlusterFS's client
// answers none of them, and the threads that made them can never end, nor
// can the program. So the request is made by a helper process that is never
// signalled: it shares this open of the file (a record lock of this kind
// belongs to the open, not to a process), and the hold it is granted is the
// program's. A wait that ends first lets go of the helper and of its end of
// the open; the helper waits on, and when its request is granted at last it
// finds nobody reading its answer, lets the hold go at once and ends.
namespace {

// What the helper says on the pipe: the request granted, or failed with the
// errno that follows.
constexpr char kGranted = 'y';
constexpr char kFailed = 'n';
// What the program writes into the pipe to end its own reader.
constexpr char kOver = 'q';

// Closes every descriptor of a new helper but `a` and `b`, so that it keeps no
// caller's line, no other file and no other hold of the program alive.
void close_all_but(int a, int b) {
  const int lo = a < b ? a : b, hi = a < b ? b : a;
  auto close_span = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    const long most = ::sysconf(_SC_OPEN_MAX);
    const unsigned end = most > 0 && most < 65536 ? static_cast<unsigned>(most) : 65536u;
    for (unsigned fd = first; fd <= last && fd < end; ++fd) ::close(static_cast<int>(fd));
  };
  if (lo > 0) close_span(0, static_cast<unsigned>(lo) - 1);
  if (hi > lo + 1) close_span(static_cast<unsigned>(lo) + 1, static_cast<unsigned>(hi) - 1);
  close_span(static_cast<unsigned>(hi) + 1, ~0u);
}

// The helper itself, in the grandchild of the program: only calls that are
// safe after fork(2) in a program with threads.
[[noreturn]] void run_helper(int fd, int answer) {
  ::setsid();  // out of the program's process group: a hang-up's signal to it passes by
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);  // and no signal breaks into the request
  close_all_but(fd, answer);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLKW, &lk);
  } while (r != 0 && errno == EINTR);
  char said[1 + sizeof(int)];
  said[0] = r == 0 ? kGranted : kFailed;
  const int error = r == 0 ? 0 : errno;
  std::memcpy(said + 1, &error, sizeof error);
  if (::write(answer, said, sizeof said) != static_cast<ssize_t>(sizeof said) && r == 0) {
    // Nobody waits any more: the hold goes back at once.
    lk.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &lk);
  }
  ::_exit(0);
}

// Starts the helper for `fd` as a grandchild that the system adopts, so that
// it never becomes a zombie of the program however long it waits. False when
// no process could be had.
bool start_helper(int fd, int answer) {
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t middle = ::fork();
  if (middle == 0) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    const pid_t helper = ::_Fork();
#else
    const pid_t helper = ::fork();
#endif
    if (helper == 0) run_helper(fd, answer);
    ::_exit(helper > 0 ? 0 : 1);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (middle < 0) return false;
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program's reader of the helper's answer, in a thread of its own that
// posts a wake-up when the answer (or the program's own end mark) is there.
// Granted, it goes on to look past this client's caches, the longest step
// after a grant, while the program's own thread wakes and checks the name.
struct Answer {
  int pipe = -1;
  int file = -1;
  FileSystemKind fs = FileSystemKind::local;
  std::atomic<bool> done{false};
  char said = kOver;
  int error = 0;
  int looked = -1;  // what the look past the caches gave
};

void* read_answer(void* arg) {
  Answer& a = *static_cast<Answer*>(arg);
  char got[1 + sizeof(int)];
  std::size_t have = 0;
  while (have < 1) {
    const ssize_t n = ::read(a.pipe, got + have, sizeof got - have);
    if (n > 0)
      have += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  if (have >= 1) a.said = got[0];
  if (a.said == kFailed) {
    while (have < sizeof got) {
      const ssize_t n = ::read(a.pipe, got + have, sizeof got - have);
      if (n > 0)
        have += static_cast<std::size_t>(n);
      else if (n == 0 || errno != EINTR)
        break;
    }
    if (have == sizeof got) std::memcpy(&a.error, got + 1, sizeof a.error);
  }
  const bool granted = a.said == kGranted;
  a.done.store(true);
  wake_post();
  if (granted && a.fs != FileSystemKind::local)
    a.looked = file_calls().read_past_caches(a.file, a.fs);
  return nullptr;
}

// The wait by a helper for `fd`, open on `path` on a file system of the kind
// `fs`; the descriptor is the caller's again when the hold is had, and closed
// otherwise.
FailureKind wait_by_helper(const std::string& path, int fd, FileSystemKind fs, bool truncate,
                           bool (*watch)(), int& fd_out, FileSystemKind* fs_out) {
  FileCalls& calls = file_calls();
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    calls.close(fd);
    return FailureKind::io;
  }
  auto over = [&](FailureKind st) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (st == FailureKind::none) {
      fd_out = fd;
      if (fs_out) *fs_out = fs;
    } else {
      calls.close(fd);
    }
    return st;
  };
  if (!start_helper(fd, pipe_fds[1])) return over(FailureKind::io);
  Answer answer;
  answer.pipe = pipe_fds[0];
  answer.file = fd;
  answer.fs = fs;
  // The reader needs next to no stack; a small one is quicker to make and to
  // give back.
  pthread_t thread;
  if (!start_wait_thread(thread, read_answer, &answer, 64 * 1024))
    return over(FailureKind::io);  // the helper finds nobody and lets go
  bool ended_by_watch = false;
  while (!answer.done.load()) {
    if (!watch()) {
      ended_by_watch = true;
      break;
    }
  }
  bool joined = false;
  if (ended_by_watch) {
    // Ends the reader; an answer already in the pipe comes first.
    [[maybe_unused]] const ssize_t w = ::write(pipe_fds[1], &kOver, 1);
    ::pthread_join(thread, nullptr);
    joined = true;
  }
  if (answer.said != kGranted) {
    if (!joined) ::pthread_join(thread, nullptr);
    return over(ended_by_watch ? FailureKind::held : FailureKind::io);
  }
  // A hold granted as the wait ended is still had. A holder that replaced the
  // file by a rename let go of a file that is no longer at the name: the
  // caller's retry opens the one there now. The reader looks past the caches
  // meanwhile.
  const bool still_named = names_open_file(path, fd) == 1;
  if (!joined) ::pthread_join(thread, nullptr);
  const bool taken = still_named && after_hold_taken(fd, truncate, fs, answer.looked);
  return over(taken ? FailureKind::none : FailureKind::io);
}

// The descriptor of the wait for a held file, open for writing on `path`, or
// -1 when there is no wait to be had for it (a read-only file, no wake-up).
int open_for_wait(const std::string& path, bool append) {
  FileCalls& calls = file_calls();
  const int fd = open_regular(path, O_RDWR | (append ? O_APPEND : 0));
  if (fd < 0) return -1;
  FileInfo info;
  if (calls.fstat(fd, info) != 0 || info.read_only || wake_descriptor() < 0) {
    calls.close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FailureKind wait_in_helper(const std::string& path, bool truncate, bool append, bool (*watch)(),
                           int& fd_out, FileSystemKind* fs_out) {
  const int fd = open_for_wait(path, append);
  if (fd < 0) return FailureKind::io;
  return wait_by_helper(path, fd, file_calls().file_system(fd), truncate, watch, fd_out, fs_out);
}

// On a local disk the kernel queues the request and grants it the moment the
// holder lets go. The request waits in a thread of its own, which posts a
// wake-up when it ends; meanwhile `watch` sleeps on the caller's line and the
// wake-up, so that the program wakes only for the grant, the caller, a
// signal or a deadline. On FUSE the request is made by a helper process (see
// wait_in_helper). On NFS and SMB the retry stays: their clients poll the
// server for a blocked lock at growing intervals, up to many seconds.
FailureKind wait_for_hold(const std::string& path, bool truncate, bool append, bool (*watch)(),
                          int& fd_out, FileSystemKind* fs_out) {
  FileCalls& calls = file_calls();
  const int fd = open_for_wait(path, append);
  if (fd < 0) return FailureKind::io;
  const FileSystemKind fs = calls.file_system(fd);
  if (fs == FileSystemKind::fuse)
    return wait_by_helper(path, fd, fs, truncate, watch, fd_out, fs_out);
  if (fs != FileSystemKind::local) {
    calls.close(fd);
    return FailureKind::io;
  }
  static bool handler_set = false;
  if (!handler_set) {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (::sigaction(interrupt_signal(), &sa, nullptr) != 0) {
      calls.close(fd);
      return FailureKind::io;
    }
    handler_set = true;
  }
  LockRequest req;
  req.fd = fd;
  pthread_t thread;
  if (!start_wait_thread(thread, request_lock, &req, 0)) {  // none to be had: the caller retries
    calls.close(fd);
    return FailureKind::io;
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
  FailureKind result = ended_by_watch ? FailureKind::held : FailureKind::io;
  if (req.result == 0) {
    // A holder that replaced the file by a rename let go of a file that is
    // no longer at the name: the caller's retry opens the one there now.
    result = names_open_file(path, fd) == 1 && after_hold_taken(fd, truncate, FileSystemKind::local)
                 ? FailureKind::none
                 : FailureKind::io;
  }
  if (result == FailureKind::none) {
    fd_out = fd;
    if (fs_out) *fs_out = FileSystemKind::local;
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
