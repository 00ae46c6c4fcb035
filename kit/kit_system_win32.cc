// The door kit's ties to Windows: console events (Ctrl-C and Ctrl-Break end
// the run as SIGINT does; closing the console window, logging off or shutting
// down end it as a hang-up), the console's raw mode and its window size; see
// kit_system.h.
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "kit/kit_system.h"
#include "platform/stop.h"

namespace {

HANDLE raw_input = INVALID_HANDLE_VALUE;  // the console input in raw mode
DWORD saved_input_mode = 0;

BOOL WINAPI on_console_event(DWORD event) {
  const bool hang_up =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  request_stop(hang_up ? StopKind::hang_up : StopKind::terminate);
  // After this handler returns from a close, Windows ends the process: give
  // the kit's own way out (drop file, log, errorlevel) the time to end it first.
  if (hang_up) Sleep(4000);
  return TRUE;
}

HANDLE std_handle(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

void install_stop_handlers() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Console events cannot be blocked, and there is no child or pipe signal.
void reset_inherited_signals() {}

void restore_local_terminal() {
  if (raw_input != INVALID_HANDLE_VALUE) {
    SetConsoleMode(raw_input, saved_input_mode);
    raw_input = INVALID_HANDLE_VALUE;
  }
}

void enter_local_raw_mode() {
  HANDLE h = std_handle(0);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return;
  const DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                               ENABLE_PROCESSED_INPUT | ENABLE_QUICK_EDIT_MODE);
  if (SetConsoleMode(h, raw | ENABLE_EXTENDED_FLAGS)) {
    saved_input_mode = mode;
    raw_input = h;
    std::atexit(restore_local_terminal);
  }
}

// The console's own code page says what it shows; it is not asked.
bool local_console_can_be_asked() {
  return false;
}
// The caller's line sets a console to CP437 unless it shows UTF-8 already
// (chcp 65001, or a terminal set so): what it is now is what it shows.
bool local_console_says_utf8() {
  DWORD mode = 0;
  return GetConsoleMode(std_handle(1), &mode) && GetConsoleOutputCP() == CP_UTF8;
}

// A console has no job control.
void watch_local_job_control() {}
bool local_stop_asked() {
  return false;
}
bool local_continued() {
  return false;
}
void stop_this_process() {}
void reenter_local_raw_mode() {
  enter_local_raw_mode();
}

bool local_screen_size(int& rows, int& cols) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(std_handle(1), &info)) return false;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  cols = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

namespace {
int watched_rows = -1, watched_cols = -1;
}  // namespace

void watch_local_screen_size() {
  local_screen_size(watched_rows, watched_cols);
}

bool local_screen_resized() {
  int rows = 0, cols = 0;
  if (watched_rows < 0 || !local_screen_size(rows, cols)) return false;
  if (rows == watched_rows && cols == watched_cols) return false;
  watched_rows = rows;
  watched_cols = cols;
  return true;
}
