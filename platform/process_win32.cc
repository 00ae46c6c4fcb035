// The running program on Windows; see process.h. Its own path comes from the
// wide call and is kept as UTF-8, as every path (see path_text.h): the ANSI
// call gives "?" for each letter outside the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/path_text.h"
#include "platform/process.h"

std::string program_file() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) return utf16_to_utf8(std::u16string(path.data(), path.data() + n));
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

long process_id() {
  return static_cast<long>(GetCurrentProcessId());
}

// The 64-bit calls whatever the run time's time_t is (32-bit in a 32-bit
// build), so that dates past January 2038 stay right.
std::tm local_time(int64_t seconds) {
  const __time64_t t = static_cast<__time64_t>(seconds);
  std::tm local{};
  _localtime64_s(&local, &t);
  return local;
}

bool is_absolute_path(std::string_view path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() > 1 && path[1] == ':');
}

bool change_dir(const std::string& dir) {
  return SetCurrentDirectoryW(wide_path(dir).c_str()) != 0;
}

// argv[0] is in the ANSI code page; the system knows the program's file.
std::string program_start_path(const char* argv0) {
  const std::string self = program_file();
  return self.empty() && argv0 ? std::string(argv0) : self;
}

int take_standard_descriptors() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    // -1: closed; -2: the run time's mark for a standard stream with no handle.
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    closed |= 1 << fd;
    const int null_fd = ::_open("NUL", _O_RDWR | _O_BINARY);
    if (null_fd >= 0 && null_fd != fd) {
      ::_dup2(null_fd, fd);
      ::_close(null_fd);
    }
  }
  return closed;
}

// Windows has no such signal: a write past a quota simply fails.
void fail_writes_past_size_limit() {}

// A console door's standard error is the sysop's console, never the caller's
// socket or serial line, which the door gets by handle.
bool standard_error_reaches_caller() {
  return false;
}

bool console_is_own() {
  // Both ends on a console: a redirected program is not shown in a window.
  DWORD mode = 0;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return false;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  // A command prompt shares its console with the programs it starts; a
  // console that the system made for this program alone lists only it.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void hold_own_console(std::string_view prompt) {
  if (!console_is_own()) return;
  std::fwrite(prompt.data(), 1, prompt.size(), stdout);
  std::fflush(stdout);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // Keys typed before the text was there are not the answer to it.
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(in, &record, 1, &count) || count == 0) return;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    // Shift, Ctrl and Alt alone are no key to the caller.
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) continue;
    return;
  }
}
