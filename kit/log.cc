// The kit's log file; see log.h.
#include "kit/log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "kit/report.h"
#include "platform/clock.h"
#include "platform/file_failure.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace {

// The run's one log file: opened at the kit's start, written from wherever in
// the kit an event happens, closed at its exit.
struct LogFile {
  std::unique_ptr<Stream> stream;
  std::string path;           // as it was opened; empty while none is
  bool failure_told = false;  // the sysop was told on standard error this run
} log_file;

// Tells the sysop, once a run, that the log cannot keep the run's events (a
// full disk, a file-size limit, a folder the BBS user may not write): the
// sysop who looks for why a change was not recorded would find an empty log
// and no word of it. Never on a standard error that is the caller's line: the
// caller's screens are not the place for the sysop's notes.
void tell_log_failure(const std::string& what) {
  if (log_file.failure_told) return;
  log_file.failure_told = true;
  if (!standard_error_reaches_caller()) report_on_stderr(what);
}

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
  FileFailure why;
  log_file.stream = open_stream(path, "ab", &why);
  if (log_file.stream)
    log_file.path = path;
  else
    tell_log_failure("the log cannot be opened: " + failure_line(why));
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
  errno = 0;
  if (log_file.stream->write(line.data(), line.size()) != line.size()) {
    const int error = errno;
    tell_log_failure("the log cannot be written: " + log_file.path +
                     (error != 0 ? ": " + std::string(std::strerror(error)) : std::string()));
  }
}

void log_close() {
  log_file.stream.reset();
  log_file.path.clear();
}

const std::string& log_path() {
  return log_file.path;
}
