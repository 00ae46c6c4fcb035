// The kit's log file; see log.h.
#include "kit/log.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "platform/clock.h"
#include "platform/stream.h"

namespace {

// The run's one log file: opened at the kit's start, written from wherever in
// the kit an event happens, closed at its exit.
struct LogFile {
  int fd = -1;
  std::string path;  // as it was opened; empty while none is
} log_file;

}  // namespace

std::string log_default_name() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "KELPO.LOG";
  std::string path(exe, static_cast<std::size_t>(n));
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.resize(dot);
  return path + ".LOG";
}

void log_open(const std::string& name) {
  log_close();
  const std::string path = name.empty() ? log_default_name() : name;
  // Only an ordinary file: a FIFO in its place must not hold the run up.
  const int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  log_file.fd = fd;
  log_file.path = path;
}

void log_write(std::string_view event) {
  if (log_file.fd < 0) return;
  const time_t now = static_cast<time_t>(the_clock().seconds());
  tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " [" + std::to_string(::getpid()) + "] ";
  for (char c : event) line.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c);
  line.push_back('\n');
  // One call: with O_APPEND the whole line lands at the end in one piece.
  ssize_t w;
  do {
    w = ::write(log_file.fd, line.data(), line.size());
  } while (w < 0 && errno == EINTR && !stop_requested());
}

void log_close() {
  if (log_file.fd >= 0) ::close(log_file.fd);
  log_file.fd = -1;
  log_file.path.clear();
}

const std::string& log_path() {
  return log_file.path;
}
