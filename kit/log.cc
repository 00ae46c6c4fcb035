// The kit's log file; see log.h.
#include "kit/log.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/stream.h"

namespace {

std::unique_ptr<Stream> log_stream;

std::string default_log_name() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "DOOR.LOG";
  std::string path(exe, static_cast<std::size_t>(n));
  std::size_t dot = path.find_last_of('.');
  std::size_t slash = path.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".LOG";
}

}  // namespace

void log_open(const std::string& name) {
  log_stream = open_stream(name.empty() ? default_log_name() : name, "at");
}

void log_write(std::string_view event) {
  if (!log_stream) return;
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string("> ") + stamp + "  " + std::string(event) + "\n";
  log_stream->write_text(line);
}

void log_close() {
  log_stream.reset();
}
