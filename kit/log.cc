// The kit's log file; see log.h.
#include "kit/log.h"

#include <ctime>
#include <memory>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace {

// The run's one log file: opened at the kit's start, written from wherever in
// the kit an event happens, closed at its exit.
struct LogFile {
  std::unique_ptr<Stream> stream;
  std::string path;  // as it was opened; empty while none is
} log_file;

}  // namespace

std::string log_default_name() {
  std::string path = program_file();
  if (path.empty()) return "KELPO.LOG";
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.resize(dot);
  return path + ".LOG";
}

void log_open(const std::string& name) {
  log_close();
  const std::string path = name.empty() ? log_default_name() : name;
  // Only an ordinary file (as every stream): a FIFO in its place must not hold the run up.
  log_file.stream = open_stream(path, "ab");
  if (log_file.stream) log_file.path = path;
}

void log_write(std::string_view event) {
  if (!log_file.stream) return;
  const std::tm local = local_time(the_clock().seconds());
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " [" + std::to_string(process_id()) + "] ";
  for (char c : event) line.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c);
  line.push_back('\n');
  // One call: appending, the whole line lands at the end in one piece.
  log_file.stream->write(line.data(), line.size());
}

void log_close() {
  log_file.stream.reset();
  log_file.path.clear();
}

const std::string& log_path() {
  return log_file.path;
}
