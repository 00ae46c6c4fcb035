// The POSIX part of the shared opens: the kernel's own wait for a held file
// on a local disk (and the choice of the helper's wait on FUSE,
// lock_helper_posix.cc), and what the mount says of where the locks go; see
// shared_open.h.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/file_calls.h"
#include "platform/shared_open.h"
#include "platform/wake.h"

// ---- The wait on a local disk: the blocking request in the program's thread --
//
// On a local disk the kernel queues the request and grants it the moment the
// holder lets go, waking the thread that made it. So the program's own thread
// makes the request: the grant reaches it with no other thread on the way,
// at the cost of a bare request. Meanwhile a watcher thread sleeps on what the
// program watches (the caller's line, the wake-up, the next duty or the end
// of the 20 seconds) and, when something comes there, breaks into the
// request with a signal; the program's thread acts on it and asks again.
// Neither thread wakes while nothing happens.
namespace {

// The signal that breaks into the request; its handler does nothing, and it
// is installed without SA_RESTART so that the request comes back with EINTR.
// The waiting thread keeps it blocked but for the request itself, so that one
// sent late breaks into nothing else.
void on_interrupt(int) {}

int interrupt_signal() {
  return SIGRTMIN + 7;
}

bool interrupt_ready() {
  static bool set = false;
  if (set) return true;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  set = ::sigaction(interrupt_signal(), &sa, nullptr) == 0;
  return set;
}

// The watcher's state, shared with the waiting thread under `lock`. A round
// is one request: armed with what to watch, then either ended by the waiting
// thread (the grant, or the request broken into by some other signal) or set
// firing by the watcher, which sends the signal again every millisecond until
// the waiting thread has seen it (one sent just before the request is made
// would leave the request asleep).
struct Watcher {
  enum class State { idle, armed, firing };
  pid_t made_in = 0;  // the process it runs in: a forked child makes its own
  std::mutex lock;
  std::condition_variable changed;
  State state = State::idle;
  unsigned round = 0;
  WatchSet set;
  int64_t sleep_ms = 0;  // the round's real sleep at most (the clock seam's share)
  bool ran_out = false;  // the round fired for its time, with nothing come
  pthread_t target{};
  int kick = -1;  // ends the watcher's sleep when the round ends
};

void* watch_for_waiter(void* arg) {
  Watcher& w = *static_cast<Watcher*>(arg);
  std::unique_lock<std::mutex> held(w.lock);
  for (;;) {
    w.changed.wait(held, [&] { return w.state == Watcher::State::armed; });
    const unsigned round = w.round;
    const WatchSet set = w.set;
    const int64_t sleep = w.sleep_ms;
    held.unlock();
    pollfd p[WatchSet::kMost + 2];
    nfds_t count = 0;
    p[count++] = {w.kick, POLLIN, 0};
    if (wake_descriptor() >= 0) p[count++] = {wake_descriptor(), POLLIN, 0};
    for (int i = 0; i < set.count; ++i) p[count++] = {set.fd[i], set.events[i], 0};
    const int r = ::poll(p, count,
                         sleep <= 0           ? 0
                         : sleep > 86'400'000 ? 86'400'000
                                              : static_cast<int>(sleep));
    uint64_t kicks = 0;
    [[maybe_unused]] const ssize_t taken = ::read(w.kick, &kicks, sizeof kicks);
    bool came = r <= 0;  // the deadline (or a poll that failed: the waiter looks)
    for (nfds_t i = 1; i < count && !came; ++i) came = p[i].revents != 0;
    held.lock();
    if (!came || w.state != Watcher::State::armed || w.round != round) continue;
    w.state = Watcher::State::firing;
    w.ran_out = r == 0;
    while (w.state == Watcher::State::firing && w.round == round) {
      ::pthread_kill(w.target, interrupt_signal());
      w.changed.wait_for(held, std::chrono::milliseconds(1));
    }
  }
}

// Starts a thread of the wait with every signal blocked (the program's
// signals stay with its own thread); `stack` 0 gives the usual stack. False
// when no thread could be had.
bool start_wait_thread(void* (*run)(void*), void* arg, std::size_t stack) {
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  if (stack > 0) ::pthread_attr_setstacksize(&attr, stack);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, &attr, run, arg) == 0;
  ::pthread_attr_destroy(&attr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

// The watcher of this process, made at its first wait; nullptr when no
// thread (or no descriptor for its kick) could be had. A forked child has
// none of its parent's threads: the state it inherited is left alone (its
// lock may have been taken at the fork) and a new watcher is made.
Watcher* the_watcher() {
  // Never destroyed: the watcher sleeps on its lock until the program ends.
  static Watcher* watcher = nullptr;
  // A parent's, kept as the fork left it and never destroyed: its lock and
  // its condition may stand as the parent's watcher thread left them.
  [[maybe_unused]] static Watcher* inherited = nullptr;
  const pid_t self = ::getpid();
  if (watcher && watcher->made_in == self) return watcher;
  if (watcher) {
    ::close(watcher->kick);
    inherited = watcher;
    watcher = nullptr;
  }
  auto made = std::make_unique<Watcher>();
  made->made_in = self;
  made->kick = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (made->kick < 0) return nullptr;
  // The watcher needs next to no stack.
  if (!start_wait_thread(watch_for_waiter, made.get(), 64 * 1024)) {
    ::close(made->kick);
    return nullptr;
  }
  watcher = made.release();
  return watcher;
}

void kick(Watcher& w) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t sent = ::write(w.kick, &one, sizeof one);
}

// The wait for the hold on `fd`, on a local disk. On the way from the grant
// to the caller there is no system call of the wait's own.
KernelWait wait_here(int fd, int64_t deadline_ms, const HoldWatch& watch) {
  if (!interrupt_ready()) return KernelWait::none;
  Watcher* const w = the_watcher();
  if (!w) return KernelWait::no_thread;
  sigset_t interrupt, before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, interrupt_signal());
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &before);
  // Ends the round: gives true when the watcher had begun to send its signal,
  // which may then still be on its way; `ran_out` says whether it fired for
  // the round's time.
  auto end_round = [w](bool& ran_out) {
    std::lock_guard<std::mutex> held(w->lock);
    const bool fired = w->state == Watcher::State::firing;
    ran_out = fired && w->ran_out;
    w->state = Watcher::State::idle;
    return fired;
  };
  Clock& clock = the_clock();
  KernelWait result = KernelWait::ended;
  for (;;) {
    WatchSet set;
    if (watch.fill) watch.fill(set);
    const int64_t left = deadline_ms - clock.millis();
    if (left <= 0) break;
    // The round's time, on the clock seam: the next duty or the deadline.
    const int64_t round_ms = set.timeout_ms >= 0 && set.timeout_ms < left ? set.timeout_ms : left;
    {
      std::lock_guard<std::mutex> held(w->lock);
      w->set = set;
      w->sleep_ms = clock.real_wait_ms(round_ms);
      w->ran_out = false;
      w->target = ::pthread_self();
      ++w->round;
      w->state = Watcher::State::armed;
    }
    w->changed.notify_all();
    kick(*w);  // out of a sleep on what an earlier round watched
    ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    const int r = file_calls().lock(fd, true);
    const int error = errno;
    if (r == 0) {
      // Granted. The watcher is left asleep on what it watched: whatever
      // wakes it now finds the round over and sleeps again.
      bool ran_out = false;
      const bool fired = end_round(ran_out);
      if (fired) {
        // Its signal is taken here, not by a later call of the program's.
        ::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
        const timespec no_time{0, 0};
        while (::sigtimedwait(&interrupt, nullptr, &no_time) > 0) {
        }
        w->changed.notify_all();
      }
      if (fired || sigismember(&before, interrupt_signal()) == 1)
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return KernelWait::held;
    }
    ::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    bool ran_out = false;
    if (end_round(ran_out)) w->changed.notify_all();
    if (ran_out) clock.waited_out(round_ms);
    if (error != EINTR) {
      result = KernelWait::none;  // the request failed: the caller retries
      break;
    }
    if (watch.act && !watch.act()) break;
  }
  // A signal the watcher sent just as the round ended is taken here, by the
  // handler that does nothing.
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

// The descriptor of the wait for a held file, open for writing on `path`, or
// -1 when there is no wait to be had for it (a read-only file, no wake-up);
// `info` is what the open file is.
int open_for_wait(const std::string& path, bool append, FileInfo& info) {
  FileCalls& calls = file_calls();
  const int fd = open_regular(path, O_RDWR | (append ? O_APPEND : 0));
  if (fd < 0) return -1;
  if (calls.fstat(fd, info) != 0 || info.read_only || wake_descriptor() < 0) {
    calls.close(fd);
    return -1;
  }
  return fd;
}

// What follows a granted request on `fd`, open on `path` (the file `info`):
// the file is the caller's when it is still the one at the name (a holder that
// replaced the file by a rename let go of one that is no longer there: the
// caller tries the one there now, `replaced`) and the steps of a granted
// attempt went through. The open file's number was taken before the wait, so that
// the look at the name is the one system call between the grant and the
// caller.
KernelWait take_granted(const std::string& path, int fd, const FileInfo& info, FileSystemKind fs,
                        bool truncate, int looked, int& fd_out, FileSystemKind* fs_out) {
  FileInfo named;
  const bool same = file_calls().stat(path.c_str(), named) == 0 &&
                    (named.inode == 0 || info.inode == 0 ||
                     (named.device == info.device && named.inode == info.inode));
  if (!same) {
    file_calls().close(fd);
    return KernelWait::replaced;
  }
  if (!after_hold_taken(fd, truncate, fs, looked)) {
    file_calls().close(fd);
    return KernelWait::none;
  }
  fd_out = fd;
  if (fs_out) *fs_out = fs;
  return KernelWait::held;
}

// The helper's wait for `fd` (lock_helper_posix.cc); the descriptor is the
// caller's again when the hold is had, and closed otherwise.
KernelWait wait_by_helper(const std::string& path, int fd, const FileInfo& info, FileSystemKind fs,
                          bool truncate, int64_t deadline_ms, const HoldWatch& watch, int& fd_out,
                          FileSystemKind* fs_out) {
  int looked = -1;
  const LockWait w = wait_for_lock(fd, fs, deadline_ms, watch, &looked);
  if (w == LockWait::granted)
    return take_granted(path, fd, info, fs, truncate, looked, fd_out, fs_out);
  file_calls().close(fd);
  return w == LockWait::ended ? KernelWait::ended : KernelWait::none;
}

}  // namespace

KernelWait wait_in_helper(const std::string& path, bool truncate, bool append, int64_t deadline_ms,
                          const HoldWatch& watch, int& fd_out, FileSystemKind* fs_out) {
  FileInfo info;
  const int fd = open_for_wait(path, append, info);
  if (fd < 0) return KernelWait::none;
  return wait_by_helper(path, fd, info, file_calls().file_system(fd), truncate, deadline_ms, watch,
                        fd_out, fs_out);
}

// On a local disk the request waits in the program's own thread (above); on
// FUSE it is made by a helper process (lock_helper_posix.cc). On NFS and SMB
// the retry stays: their clients poll the server for a blocked lock at
// growing intervals, up to many seconds.
KernelWait wait_for_hold(const std::string& path, bool truncate, bool append, int64_t deadline_ms,
                         const HoldWatch& watch, int& fd_out, FileSystemKind* fs_out) {
  FileCalls& calls = file_calls();
  FileInfo info;
  const int fd = open_for_wait(path, append, info);
  if (fd < 0) return KernelWait::none;
  const FileSystemKind fs = calls.file_system(fd);
  if (fs == FileSystemKind::fuse)
    return wait_by_helper(path, fd, info, fs, truncate, deadline_ms, watch, fd_out, fs_out);
  if (fs != FileSystemKind::local) {
    calls.close(fd);
    return KernelWait::none;
  }
  const KernelWait w = wait_here(fd, deadline_ms, watch);
  if (w == KernelWait::held) return take_granted(path, fd, info, fs, truncate, -1, fd_out, fs_out);
  calls.close(fd);
  return w;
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
