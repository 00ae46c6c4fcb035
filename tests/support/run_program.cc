// Running built programs on pipes or a pty; see run_program.h.
#include "tests/support/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/tools.h"

namespace {

// Starts a program on a pty, a socket pair or three pipes and talks to it until it ends. What
// needs memory or a lookup is done in plan_child before the fork; exec_child then sets rights,
// limits and descriptors and replaces the process. In the parent, pump() is the one place that
// reads output: expect_any() and wait() call it while they wait, and it appends to out_ and err_,
// the first of which expect_any() searches from mark_. Time limits are measured on the monotonic
// clock, so a change of the system's date does not shift them.
long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What the child needs, all made before the fork: a test with threads (a
// decoy's feeder) may fork while another thread holds the allocator's lock,
// so the child must not allocate.
struct ChildPlan {
  std::vector<std::string> env;  // the program's whole environment
  std::vector<char*> envp, args;
  bool clock_tool_missing = false;
  gid_t run_gid = 0;  // the group of the user run_as names (its own id without an entry)
};

// Sets NAME=value in `env`, in place of an earlier entry of that name.
void set_entry(std::vector<std::string>& env, const std::string& entry) {
  const std::size_t eq = entry.find('=');
  if (eq == std::string::npos) return;  // no NAME=value: nothing to set
  // The "=" stays in the name, so setting PATH= leaves an entry such as PATHS=x alone.
  const std::string name = entry.substr(0, eq + 1);
  for (auto& e : env) {
    if (e.rfind(name, 0) == 0) {
      e = entry;
      return;
    }
  }
  env.push_back(entry);
}

// The value of NAME in `env`, or an empty text.
std::string value_of(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env)
    if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
  return "";
}

ChildPlan plan_child(const RunOptions& o) {
  ChildPlan plan;
  for (char** e = environ; *e; ++e) plan.env.emplace_back(*e);
  for (const auto& e : o.env) set_entry(plan.env, e);
  if (!o.faketime.empty()) {
    // Without the library the run would go on at the real speed, unnoticed.
    plan.clock_tool_missing = ::access(kFaketimeTool, X_OK) != 0;
    // Both are read before they are replaced below, so a library or option already set is kept
    // beside the new one.
    const std::string preload = value_of(plan.env, "LD_PRELOAD");
    const std::string asan = value_of(plan.env, "ASAN_OPTIONS");
    set_entry(plan.env, "LD_PRELOAD=" + std::string(kFaketimeLibrary) +
                            (preload.empty() ? "" : ":" + preload));
    set_entry(plan.env, "FAKETIME=" + o.faketime);
    // A sanitizer build must accept the clock library loaded ahead of its own
    // run time.
    set_entry(plan.env,
              "ASAN_OPTIONS=" + (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0");
  }
  // Pointers are taken only now that `env` is complete, as a later push_back could move the
  // strings. The argv pointers lead into the caller's options, which must live until the exec.
  for (auto& e : plan.env) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  for (const auto& a : o.argv) plan.args.push_back(const_cast<char*>(a.c_str()));
  plan.args.push_back(nullptr);
  // Looked up before the fork: the child may only make async-signal-safe calls.
  if (o.run_as != 0) {
    const passwd* pw = getpwuid(o.run_as);
    plan.run_gid = pw ? pw->pw_gid : static_cast<gid_t>(o.run_as);
  }
  return plan;
}

[[noreturn]] void exec_child(const RunOptions& o, ChildPlan& plan) {
  if (plan.clock_tool_missing) {
    for (const char* part : {"missing tool ", kFaketimeTool, " (scripts/test.sh installs it)\n"})
      if (::write(2, part, std::strlen(part)) < 0) break;
    _exit(127);
  }
  // Groups go first and the user last: once setuid has given up root, the other two would no
  // longer be allowed. The chdir after it runs with the new user's rights.
  if (o.run_as != 0 &&
      (setgroups(0, nullptr) != 0 || setgid(plan.run_gid) != 0 || setuid(o.run_as) != 0))
    _exit(126);
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
  if (o.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(o.file_size_limit),
                       static_cast<rlim_t>(o.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (o.open_files_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(o.open_files_limit),
                       static_cast<rlim_t>(o.open_files_limit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  if (!o.blocked_signals.empty()) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : o.blocked_signals) sigaddset(&blocked, sig);
    // The signal mask survives execve, so the program starts with these signals blocked.
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
  }
  if (o.close_standard_fds)
    for (int fd = 0; fd <= 2; ++fd) close(fd);
  // Close every descriptor the program should not inherit.
  for (int fd = 3; fd < 1024; ++fd) {
    // Only numbers below 1024 are looked at; one listed in keep_fds stays open unless it is marked
    // close-on-exec.
    bool keep = false;
    for (int k : o.keep_fds) keep = keep || k == fd;
    if (!keep) close(fd);
  }
  execve(o.program.empty() ? plan.args[0] : o.program.c_str(), plan.args.data(), plan.envp.data());
  _exit(127);
}

}  // namespace

Session::Session(const RunOptions& o) {
  // A write to a program that has ended then fails with EPIPE in send() instead of killing the
  // test. The child inherits the ignored signal through execve.
  signal(SIGPIPE, SIG_IGN);
  ChildPlan plan = plan_child(o);
  if (o.pty) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (o.pty_in_this_session) {
        setpgid(0, 0);
      } else {
        // A new session has no controlling terminal, and only then can TIOCSCTTY make the pty that
        // terminal.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
      }
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      exec_child(o, plan);
    }
    // Keeps the master out of programs started later; a copy there would hold this terminal open.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    if (o.hold_terminal) {
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      terminal_fd_ = slave;
    } else {
      close(slave);
    }
    in_fd_ = out_fd_ = master;
  } else if (o.socket) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      dup2(sv[1], 2);
      exec_child(o, plan);
    }
    close(sv[1]);
    in_fd_ = out_fd_ = sv[0];
  } else {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      exec_child(o, plan);
    }
    // Without these closes the parent would hold write ends of the output pipes itself and never
    // see their end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
  }
}

Session::~Session() {
  // A child that wait() has not reaped is killed and reaped here, so it does not outlive the
  // session.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_fd_ >= 0 && in_fd_ != out_fd_) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  if (terminal_fd_ >= 0) close(terminal_fd_);
}

bool Session::input_taken(int timeout_ms) {
  return in_fd_ >= 0 && in_fd_ != out_fd_ && wait_until_read(in_fd_, timeout_ms);
}

bool Session::terminal_modes(termios& out) const {
  return terminal_fd_ >= 0 && tcgetattr(terminal_fd_, &out) == 0;
}

void Session::pump(int timeout_ms) {
  pollfd fds[2];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return;
  if (poll(fds, n, timeout_ms) <= 0) return;
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    ssize_t got = read(fds[i].fd, buf, sizeof buf);
    if (got > 0) {
      (fds[i].fd == out_fd_ ? out_ : err_).append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
      // This is the end of a pipe, or an error such as the EIO a pty master gives on Linux once no
      // one holds the terminal. On a pty or socket the input goes with it, so send() does nothing
      // after.
      if (fds[i].fd == out_fd_) {
        if (in_fd_ == out_fd_) in_fd_ = -1;
        close(out_fd_);
        out_fd_ = -1;
      } else {
        close(err_fd_);
        err_fd_ = -1;
      }
    }
  }
}

bool Session::expect(std::string_view text, int timeout_ms) {
  return expect_any({std::string(text)}, timeout_ms) == 0;
}

int Session::expect_any(const std::vector<std::string>& texts, int timeout_ms) {
  const long long until = now_ms() + timeout_ms;
  for (;;) {
    std::size_t best = std::string::npos;
    int which = -1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::size_t at = out_.find(texts[i], mark_);
      // The earliest place in the output wins, not the first text in the list: for "xab" from mark
      // 0, {"b", "a"} gives 1. Equal places go to the lower index.
      if (at < best) {
        best = at;
        which = static_cast<int>(i);
      }
    }
    if (which >= 0) {
      // The next search begins after this match, so the same output is not matched twice.
      mark_ = best + texts[which].size();
      return which;
    }
    long long left = until - now_ms();
    if (left <= 0 || (out_fd_ < 0 && err_fd_ < 0)) return -1;
    if (out_fd_ < 0) {
      pump(static_cast<int>(left));
      continue;
    }
    pump(static_cast<int>(left > 100 ? 100 : left));
  }
}

void Session::send(std::string_view bytes) {
  if (in_fd_ < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(in_fd_, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

void Session::close_input() {
  if (in_fd_ >= 0 && in_fd_ != out_fd_) {
    close(in_fd_);
    in_fd_ = -1;
  }
}

int Session::wait(int timeout_ms) {
  // A reaped child cannot be waited for again, so later calls give the stored result.
  if (ended_) return status_;
  const long long until = now_ms() + timeout_ms;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Collect what is still in the pipes. A terminal the test holds never
      // reports its end, but all the program wrote is already there to read.
      const int drain_ms = terminal_fd_ >= 0 ? 0 : 50;
      while (out_fd_ >= 0 || err_fd_ >= 0) {
        std::size_t before = out_.size() + err_.size();
        pump(drain_ms);
        if (out_.size() + err_.size() == before) break;
      }
      ended_ = true;
      // An exit code is given as it is and a signal as 128 plus its number: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (now_ms() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      status_ = -1;
      return -1;
    }
    // Reads while waiting, so that a program with much output does not block on a full pipe and
    // never end.
    pump(20);
  }
}

bool wait_until_read(int fd, int timeout_ms) {
  const long long until = now_ms() + timeout_ms;
  for (;;) {
    int queued = 0;
    // FIONREAD gives the bytes written but not yet read, on Linux also when asked at a pipe's
    // write end.
    if (ioctl(fd, FIONREAD, &queued) != 0) return false;
    if (queued == 0) return true;
    if (now_ms() >= until) return false;
    usleep(1000);
  }
}

// The input stays open after the text is sent; a program still running at the time limit is killed
// and gives code -1.
RunResult run_program(const RunOptions& options, std::string_view input, int timeout_ms) {
  Session s(options);
  s.send(input);
  int code = s.wait(timeout_ms);
  return {code, s.output(), s.errors()};
}
