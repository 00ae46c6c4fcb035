// The local console on Windows: a console's key events turned into the bytes a
// terminal would send (so that the shared decoder makes DOS extended keys of
// them), a pipe or file read byte by byte, the console's modes put back on
// every way out, output written unchanged in binary; see console.h.
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_keys_win32.h"

namespace {

HANDLE raw_handle = INVALID_HANDLE_VALUE;  // the console input in raw mode
DWORD saved_mode = 0;
bool hooks_installed = false;
TerminalConsole* raw_owner = nullptr;

void restore_console() {
  if (raw_handle != INVALID_HANDLE_VALUE) SetConsoleMode(raw_handle, saved_mode);
}

// Ctrl-C, Ctrl-Break, closing the window, logging off: the console is put
// back, then the default handler ends the program.
BOOL WINAPI on_console_event(DWORD /*event*/) {
  restore_console();
  raw_handle = INVALID_HANDLE_VALUE;
  return FALSE;
}

void at_exit_hook() {
  if (raw_owner) raw_owner->flush();
  restore_console();
  raw_handle = INVALID_HANDLE_VALUE;
}

void install_hooks() {
  if (hooks_installed) return;
  hooks_installed = true;
  std::atexit(at_exit_hook);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void TerminalConsole::flush() {
  HANDLE h = handle_of(out_fd_);
  static bool prepared = false;
  if (!prepared && is_console(h)) {
    // Terminal codes (the screen clear) and CP437 bytes, as the utility writes them.
    DWORD mode = 0;
    GetConsoleMode(h, &mode);
    SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    SetConsoleOutputCP(437);
  }
  prepared = true;
  std::size_t done = 0;
  while (done < out_.size()) {
    DWORD w = 0;
    if (!WriteFile(h, out_.data() + done, static_cast<DWORD>(out_.size() - done), &w, nullptr) ||
        w == 0)
      break;  // a screen that takes no output loses it
    done += w;
  }
  out_.clear();
}

bool TerminalConsole::enter_raw_mode() {
  HANDLE h = handle_of(in_fd_);
  if (raw_handle != INVALID_HANDLE_VALUE || !is_console(h)) return false;
  if (!GetConsoleMode(h, &saved_mode)) return false;
  install_hooks();
  // No line editing, no echo; Ctrl-C and Ctrl-Break still end the program.
  const DWORD raw = (saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                    ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(h, raw)) return false;
  raw_owner = this;
  raw_handle = h;
  return true;
}

void TerminalConsole::leave_raw_mode() {
  if (raw_owner != this) return;
  flush();
  restore_console();
  raw_handle = INVALID_HANDLE_VALUE;
  raw_owner = nullptr;
}

int TerminalConsole::read_byte(int timeout_ms) {
  if (ended_) return kEndOfInput;
  HANDLE h = handle_of(in_fd_);
  Clock& clock = the_clock();
  const int64_t until = clock.millis() + (timeout_ms < 0 ? 0 : timeout_ms);
  auto left = [&]() -> DWORD {
    if (timeout_ms < 0) return INFINITE;
    const int64_t l = until - clock.millis();
    return l <= 0 ? 0 : static_cast<DWORD>(l);
  };
  if (is_console(h)) {
    for (;;) {
      if (WaitForSingleObject(h, left()) == WAIT_TIMEOUT) return kNoByte;
      INPUT_RECORD rec{};
      DWORD n = 0;
      if (!ReadConsoleInputA(h, &rec, 1, &n)) break;
      if (n == 0 || rec.EventType != KEY_EVENT || !rec.Event.KeyEvent.bKeyDown) continue;
      const std::string bytes = terminal_bytes_of_key(rec.Event.KeyEvent);
      if (bytes.empty()) continue;
      for (std::size_t i = 1; i < bytes.size(); ++i)
        pushed_.push_back(static_cast<unsigned char>(bytes[i]));
      return static_cast<unsigned char>(bytes[0]);
    }
  } else {
    if (timeout_ms >= 0 && GetFileType(h) == FILE_TYPE_PIPE) {
      for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail > 0) break;
        if (left() == 0) return kNoByte;
        Sleep(1);
      }
    }
    unsigned char b = 0;
    DWORD got = 0;
    if (ReadFile(h, &b, 1, &got, nullptr) && got == 1) return b;
  }
  ended_ = true;  // end of file, a closed pipe or a read error
  return kEndOfInput;
}

TerminalConsole& standard_console() {
  static TerminalConsole console(0, 1);
  return console;
}

std::string terminal_bytes_of_key(const KEY_EVENT_RECORD& key) {
  const DWORD state = key.dwControlKeyState;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  // The modifier parameter of an xterm key sequence: 1 + 2 for Alt + 4 for Ctrl.
  const int modifier = 1 + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  char final_byte = 0;
  int number = 0;
  switch (key.wVirtualKeyCode) {
    case VK_UP:
      final_byte = 'A';
      break;
    case VK_DOWN:
      final_byte = 'B';
      break;
    case VK_RIGHT:
      final_byte = 'C';
      break;
    case VK_LEFT:
      final_byte = 'D';
      break;
    case VK_HOME:
      final_byte = 'H';
      break;
    case VK_END:
      final_byte = 'F';
      break;
    case VK_INSERT:
      number = 2;
      break;
    case VK_DELETE:
      number = 3;
      break;
    case VK_PRIOR:
      number = 5;
      break;
    case VK_NEXT:
      number = 6;
      break;
    default: {
      const char c = key.uChar.AsciiChar;
      if (c == 0) return std::string();
      return alt ? std::string("\x1b") + c : std::string(1, c);
    }
  }
  const std::string mod = modifier > 1 ? ";" + std::to_string(modifier) : std::string();
  if (final_byte)
    return (modifier > 1 ? std::string("\x1b[1") : std::string("\x1b[")) + mod + final_byte;
  return "\x1b[" + std::to_string(number) + mod + "~";
}
