// The door kit's ties to POSIX: SIGTERM, SIGINT and SIGHUP, the signal state
// the program inherits, termios raw mode, the window size; see kit_system.h.
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "common/text.h"
#include "kit/kit_system.h"
#include "platform/stop.h"
#include "platform/terminal_mode.h"
#include "platform/wake.h"

namespace {

volatile std::sig_atomic_t screen_resized = 0;
volatile std::sig_atomic_t stop_asked = 0;
volatile std::sig_atomic_t continued = 0;

void on_resize(int) {
  screen_resized = 1;
  wake_post();  // a waiting key read redraws the status line at once
}

void on_job_control(int sig) {
  if (sig == SIGTSTP)
    stop_asked = 1;
  else
    continued = 1;
  wake_post();  // a wait under way acts on it at once
}

// The local terminal's settings, put back on every way out.
struct TerminalModes {
  bool saved = false;
  termios original{};
} terminal_modes;

void on_signal(int sig) {
  request_stop(sig == SIGHUP ? StopKind::hang_up : StopKind::terminate);
}

// Lets the signals through to the handlers that watch them, whatever mask the
// program was started with.
void unblock(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals) sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void install_stop_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  reset_inherited_signals();
}

void reset_inherited_signals() {
  unblock({SIGTERM, SIGINT, SIGHUP});
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);  // a dead line shows as a write error instead
}

void restore_local_terminal() {
  if (terminal_modes.saved) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal_modes.original);
    terminal_modes.saved = false;
  }
}

void enter_local_raw_mode() {
  static bool put_back_at_exit = false;
  if (::enter_raw_mode(STDIN_FILENO, RawMode::local_screen, TCSAFLUSH, terminal_modes.original)) {
    terminal_modes.saved = true;
    if (!put_back_at_exit) std::atexit(restore_local_terminal);
    put_back_at_exit = true;
  }
}

void reenter_local_raw_mode() {
  if (!terminal_modes.saved) {
    enter_local_raw_mode();
    return;
  }
  termios now{};  // what the shell left; the settings from before the run stay saved
  ::enter_raw_mode(STDIN_FILENO, RawMode::local_screen, TCSAFLUSH, now);
}

bool local_console_can_be_asked() {
  return true;
}

bool local_console_says_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      const std::string s = upper_ascii(v);
      return s.find("UTF-8") != std::string::npos || s.find("UTF8") != std::string::npos;
    }
  }
  return false;
}

void watch_local_job_control() {
  struct sigaction sa {};
  sa.sa_handler = on_job_control;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // a waiting poll returns at once
  sigaction(SIGTSTP, &sa, nullptr);
  sigaction(SIGCONT, &sa, nullptr);
  unblock({SIGTSTP, SIGCONT});
}

bool local_stop_asked() {
  if (!stop_asked) return false;
  stop_asked = 0;
  return true;
}

bool local_continued() {
  if (!continued) return false;
  continued = 0;
  return true;
}

void stop_this_process() {
  raise(SIGSTOP);
}

void watch_local_screen_size() {
  struct sigaction sa {};
  sa.sa_handler = on_resize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  unblock({SIGWINCH});
}

bool local_screen_resized() {
  if (!screen_resized) return false;
  screen_resized = 0;
  return true;
}

bool local_screen_size(int& rows, int& cols) {
  if (!isatty(STDOUT_FILENO)) return false;
  winsize w{};
  rows = cols = 0;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0) {
    rows = w.ws_row;
    cols = w.ws_col;
  }
  return true;
}
