// The running program on POSIX; see process.h.
#include <unistd.h>

#include "platform/process.h"

std::string program_file() {
  char exe[4096];
  // readlink adds no terminating zero, so the string is built from the count it returns.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n <= 0 ? std::string() : std::string(exe, static_cast<std::size_t>(n));
}

std::string program_start_path(const char* argv0) {
  // Building a std::string from a null pointer is undefined, so null becomes empty.
  return argv0 ? std::string(argv0) : std::string();
}

long process_id() {
  return static_cast<long>(::getpid());
}

std::tm local_time(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

bool is_absolute_path(std::string_view path) {
  // "\data" counts as absolute here too; "C:/data" and an empty path do not.
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

bool change_dir(const std::string& dir) {
  return ::chdir(dir.c_str()) == 0;
}
