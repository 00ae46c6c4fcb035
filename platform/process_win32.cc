// The running program on Windows; see process.h.
#include <windows.h>

#include <vector>

#include "platform/process.h"

std::string program_file() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) return std::string(path.data(), n);
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

long process_id() {
  return static_cast<long>(GetCurrentProcessId());
}

std::tm local_time(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

bool is_absolute_path(std::string_view path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() > 1 && path[1] == ':');
}

bool change_dir(const std::string& dir) {
  return SetCurrentDirectoryA(dir.c_str()) != 0;
}
