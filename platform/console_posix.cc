// The local console on POSIX: raw terminal input put back on every way out,
// reading with poll, writing to a descriptor; see console.h.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/terminal_mode.h"

// ---- the terminal's settings, put back on every way out

namespace {

// The terminal in raw mode: one per process, held at file scope so that the
// signal handlers and the exit hook can reach it.
struct RawTerminal {
  termios saved;                  // the settings to put back
  termios raw;                    // the raw settings, set again after a stop
  volatile sig_atomic_t fd = -1;  // the terminal in raw mode, or -1
  bool hooks_installed = false;
  TerminalConsole* owner = nullptr;  // flushed at exit
};
RawTerminal raw_terminal;

// SIGPIPE comes when the screen is a pipe whose reader has gone; SIGALRM,
// SIGUSR1 and SIGUSR2 end a process that does not handle them.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

void restore_terminal() {
  if (raw_terminal.fd >= 0) tcsetattr(raw_terminal.fd, TCSAFLUSH, &raw_terminal.saved);
}

void on_ending_signal(int sig) {
  restore_terminal();
  raw_terminal.fd = -1;
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_stop_signal(int sig) {
  const int fd = raw_terminal.fd;
  if (fd >= 0) tcsetattr(fd, TCSAFLUSH, &raw_terminal.saved);
  signal(sig, SIG_DFL);
  raise(sig);  // stops here until SIGCONT
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &raw_terminal.raw);
}

void at_exit_hook() {
  if (raw_terminal.owner) raw_terminal.owner->flush();
  restore_terminal();
  raw_terminal.fd = -1;
}

void install_hooks() {
  if (raw_terminal.hooks_installed) return;
  raw_terminal.hooks_installed = true;
  std::atexit(at_exit_hook);
  for (int sig : kEndingSignals) {
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_NODEFER;  // the handler stops the process by raising the signal again
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
}

}  // namespace

void TerminalConsole::flush() {
  std::size_t done = 0;
  while (done < out_.size()) {
    ssize_t w = ::write(out_fd_, out_.data() + done, out_.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;  // a screen that takes no output loses it
    done += static_cast<std::size_t>(w);
  }
  out_.clear();
}

bool TerminalConsole::enter_raw_mode() {
  if (raw_terminal.fd >= 0 || !isatty(in_fd_)) return false;
  install_hooks();
  if (!::enter_raw_mode(in_fd_, RawMode::keys, TCSANOW, raw_terminal.saved)) return false;
  raw_terminal.raw = raw_settings(raw_terminal.saved, RawMode::keys);
  raw_terminal.owner = this;
  raw_terminal.fd = in_fd_;
  return true;
}

void TerminalConsole::leave_raw_mode() {
  if (raw_terminal.owner != this) return;
  flush();
  restore_terminal();
  raw_terminal.fd = -1;
  raw_terminal.owner = nullptr;
}

int TerminalConsole::read_byte(int timeout_ms) {
  if (ended_) return kEndOfInput;
  for (;;) {
    if (timeout_ms >= 0) {
      pollfd p{in_fd_, POLLIN, 0};
      int r = ::poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return kNoByte;
    }
    unsigned char b = 0;
    ssize_t got = ::read(in_fd_, &b, 1);
    if (got == 1) return b;
    if (got < 0 && errno == EINTR) continue;
    ended_ = true;  // end of file, a hung-up terminal or a read error
    return kEndOfInput;
  }
}

TerminalConsole& standard_console() {
  static TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
  return console;
}
