// The wait for a held file on FUSE: a blocking lock request made by a helper
// process; see wait_for_lock in shared_open.h.
//
// A FUSE daemon serves a blocking lock request as soon as the holder lets go
// (GlusterFS's does, across its clients), but it need not let a signal break
// into one: with many requests broken into at once, GlusterFS's client
// answers none of them, and the threads that made them can never end, nor
// can the program. So the request is made by a helper process that is never
// signalled: it shares this open of the file (a record lock of this kind
// belongs to the open, not to a process), and the hold it is granted is the
// program's. Granted, the helper also reads past the client's caches before
// it answers, so that the program has nothing left to do but check the name.
// A wait that ends first closes its end of the helper's answer pipe; the
// helper waits on, and when its request is granted at last it finds nobody
// reading its answer, lets the hold go at once and ends.
//
// The program keeps no write end of the answer pipe: the end of the pipe
// means that the helper is gone (never born, killed), and the caller retries
// at once. Nothing here depends on the helper's exit status, which a program
// that ignores SIGCHLD never gets.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/file_calls.h"
#include "platform/shared_open.h"
#include "platform/wake.h"

namespace {

// What the helper says on the pipe: the request granted (and what the look
// past the caches gave) or failed (and its errno), each followed by an int.
constexpr char kGranted = 'y';
constexpr char kFailed = 'n';
constexpr std::size_t kAnswerBytes = 1 + sizeof(int);

// The name the helper shows in ps and top (at most 15 bytes for the kernel's
// own process name).
constexpr char kHelperName[] = "KELPO lock wait";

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

// Gives the helper a name of its own: the kernel's process name (ps -e, top)
// and, where the program's arguments are where the system put them, the
// command line too (ps -f, ps aux), so that a sysop sees a waiting helper for
// what it is instead of a stray copy of the door.
void name_helper() {
  ::prctl(PR_SET_NAME, kHelperName, 0, 0, 0);
#ifdef __GLIBC__
  char* args = program_invocation_name;  // argv[0], followed by the other arguments
  if (!args) return;
  char line[4096];
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t n = ::read(fd, line, sizeof line);
  ::close(fd);
  const std::size_t first = std::strlen(args);
  // Only the area the system's command line shows, and only when it starts
  // with this program's own first argument.
  if (n <= 0 || static_cast<std::size_t>(n) <= first || std::memcmp(line, args, first + 1) != 0)
    return;
  const std::size_t area = static_cast<std::size_t>(n);
  std::memset(args, 0, area);
  std::memcpy(args, kHelperName,
              area - 1 < sizeof kHelperName - 1 ? area - 1 : sizeof kHelperName - 1);
#endif
}

// The helper itself, in the grandchild of the program: it parks itself out
// of the program's way, makes the request and answers.
[[noreturn]] void run_helper(int fd, int answer, FileSystemKind fs) {
  ::setsid();  // out of the program's process group: a hang-up's signal to it passes by
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);  // and no signal breaks into the request
  close_all_but(fd, answer);
  // Keeps no folder of the program's in use (a sysop may unmount or remove
  // the door's folder while it waits).
  if (::chdir("/") != 0) {
  }
  name_helper();
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLKW, &lk);
  } while (r != 0 && errno == EINTR);
  int figure = r == 0 ? 0 : errno;
  // Granted: the look past this client's caches, the longest step after a
  // grant, is made here, before the program wakes.
  if (r == 0 && fs != FileSystemKind::local) figure = read_past_caches(fd, fs);
  char said[kAnswerBytes];
  said[0] = r == 0 ? kGranted : kFailed;
  std::memcpy(said + 1, &figure, sizeof figure);
  if (::write(answer, said, sizeof said) != static_cast<ssize_t>(sizeof said) && r == 0) {
    // Nobody waits any more: the hold goes back at once.
    lk.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &lk);
  }
  ::_exit(0);
}

// Starts the helper for `fd` as a grandchild that the system adopts, so that
// it never becomes a zombie of the program however long it waits; the
// program's write end of the answer pipe is closed as soon as the fork is
// made. False when no process could be had (then nothing is left running).
bool start_helper(int fd, int answer[2], FileSystemKind fs) {
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(answer[0]);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    const pid_t helper = ::_Fork();
#else
    const pid_t helper = ::fork();
#endif
    if (helper == 0) run_helper(fd, answer[1], fs);
    ::_exit(helper > 0 ? 0 : 1);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(answer[1]);
  answer[1] = -1;
  if (middle < 0) return false;
  // The middle process ends at once. Its status says nothing the pipe does
  // not: with SIGCHLD ignored the system takes it (ECHILD), and a helper that
  // was never born shows as the pipe's end.
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// Reads the helper's answer once the pipe is readable: granted (with what the
// look gave in *figure), or false for a failed request or a helper gone.
bool read_answer(int pipe, bool& granted, int& figure) {
  char got[kAnswerBytes];
  std::size_t have = 0;
  while (have < sizeof got) {
    const ssize_t n = ::read(pipe, got + have, sizeof got - have);
    if (n > 0)
      have += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  if (have != sizeof got || (got[0] != kGranted && got[0] != kFailed)) return false;
  granted = got[0] == kGranted;
  std::memcpy(&figure, got + 1, sizeof figure);
  return true;
}

}  // namespace

LockWait wait_for_lock(int fd, FileSystemKind fs, int64_t deadline_ms, const HoldWatch& watch,
                       int* looked) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return LockWait::unknown;
  if (!start_helper(fd, answer, fs)) {
    ::close(answer[0]);
    return LockWait::unknown;
  }
  auto over = [&](LockWait how) {
    ::close(answer[0]);  // a helper still waiting finds nobody and lets go
    return how;
  };
  Clock& clock = the_clock();
  for (;;) {
    WatchSet set;
    if (watch.fill) watch.fill(set);
    const int64_t left = deadline_ms - clock.millis();
    if (left <= 0) return over(LockWait::ended);
    // The round's time on the clock seam (the next duty or the deadline), and
    // the share of it that is really slept.
    const int64_t round_ms = set.timeout_ms >= 0 && set.timeout_ms < left ? set.timeout_ms : left;
    const int64_t sleep = clock.real_wait_ms(round_ms);
    const int timeout = sleep > 86'400'000 ? 86'400'000 : static_cast<int>(sleep);
    pollfd p[WatchSet::kMost + 2];
    nfds_t count = 0;
    p[count++] = {answer[0], POLLIN, 0};
    if (wake_descriptor() >= 0) p[count++] = {wake_descriptor(), POLLIN, 0};
    for (int i = 0; i < set.count; ++i) p[count++] = {set.fd[i], set.events[i], 0};
    const int r = ::poll(p, count, timeout);
    if (r < 0 && errno != EINTR) return over(LockWait::unknown);
    if (r == 0) clock.waited_out(round_ms);
    if (r > 0 && p[0].revents) {
      bool granted = false;
      int figure = 0;
      if (!read_answer(answer[0], granted, figure) || !granted) return over(LockWait::unknown);
      if (looked) *looked = fs == FileSystemKind::local ? 0 : figure;
      return over(LockWait::granted);
    }
    if (watch.act && !watch.act()) return over(LockWait::ended);
  }
}
