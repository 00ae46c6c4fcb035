// The kit's log file; see log.h.
#include "kit/log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "kit/encode.h"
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

// Whether a run of bytes from 0x80 on is whole UTF-8, every sequence in its
// shortest form and no code point a C1 control (U+0080 to U+009F) or a
// surrogate.
bool is_whole_utf8(std::string_view run) {
  std::size_t i = 0;
  while (i < run.size()) {
    const auto b = static_cast<unsigned char>(run[i]);
    std::size_t more;
    uint32_t code;
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
      code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      code = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      code = b & 0x07u;
    } else {
      return false;
    }
    if (i + more >= run.size()) return false;  // cut short
    for (std::size_t k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(run[i + k]);
      if ((c & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (c & 0x3Fu);
    }
    const uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code <= 0x9F) return false;  // a C1 control
    i += more + 1;
  }
  return true;
}

}  // namespace

std::string log_event_text(std::string_view event) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(event.size());
  for (std::size_t i = 0; i < event.size();) {
    const auto b = static_cast<unsigned char>(event[i]);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      ++i;
    } else if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else {
      std::size_t end = i;
      while (end < event.size() && static_cast<unsigned char>(event[end]) >= 0x80) ++end;
      const std::string_view run = event.substr(i, end - i);
      out += is_whole_utf8(run) ? std::string(run) : cp437_to_utf8(run);
      i = end;
    }
  }
  return out;
}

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
  line += log_event_text(event);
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
