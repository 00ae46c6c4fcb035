// The door's failed file work in the kit's log; see file_log.h.
#include "door/file_log.h"

#include <errno.h>

#include "common/text.h"
#include "door/state.h"
#include "kit/kit.h"
#include "kit/log.h"
#include "kit/report.h"
#include "platform/shared_open.h"

namespace {

bool seen(const std::string& line) {
  for (const std::string& l : door.failures_logged)
    if (l == line) return true;
  return false;
}

void log_line(const std::string& line) {
  if (shared_node() == 0 || seen(line)) return;
  door.failures_logged.push_back(line);
  if (log_path().empty()) {
    door.failures_waiting.push_back(line);
  } else {
    kit_write_log(line);
  }
}

}  // namespace

void log_file_failure(const FileFailure& failure) {
  if (failure.failed()) log_line(failure_line(failure));
}

void log_file_failure(const FileFailure& failure, std::string_view instead) {
  if (failure.failed()) log_line(failure_line(failure) + "; " + std::string(instead));
}

void log_file_problem(const std::string& path, const char* step, const std::string& reason) {
  log_line(path + ": " + step + ": " + reason);
}

void log_file_step_failure(const std::string& path, const char* step, int error) {
  FileFailure f;
  note_failure(&f, path, step, error, error == 0 ? FailureKind::io : FailureKind::none);
  log_file_failure(f);
}

void flush_file_failures(bool open_default) {
  if (door.failures_waiting.empty()) return;
  const bool opened = open_default && log_path().empty();
  if (opened) log_open("");
  // A log that cannot be made (a folder the BBS user may not write) leaves
  // the sysop the lines on standard error, where the BBS or a shell shows them.
  const bool no_log = log_path().empty();
  for (const std::string& line : door.failures_waiting) {
    if (no_log)
      report_on_stderr(line);
    else
      kit_write_log(line);
  }
  door.failures_waiting.clear();
  if (opened) log_close();
}

std::unique_ptr<Stream> open_shared_logged(const std::string& dir, const std::string& name,
                                           std::string_view mode, std::string& path) {
  auto full = make_path(dir, name);
  if (!full) {
    path = dir + name;
    log_file_step_failure(path, "path", ENAMETOOLONG);
    return nullptr;
  }
  path = *full;
  FileFailure why;
  auto f = open_shared(path, mode, &why);
  if (!f) log_file_failure(why);
  return f;
}
