// Failures of file work, told apart and put into words; see file_failure.h.
#include "platform/file_failure.h"

#include <errno.h>

#include <cstring>

#include "platform/file_calls.h"

// Sorts errno values into kinds, records a failure for the caller and words it as text. The kind
// that open_failure_kind finds can be handed to note_failure, which otherwise derives one from the
// errno value; failure_line then chooses its reason by kind first.
FailureKind failure_kind_of(int error) {
  switch (error) {
    case 0:
      return FailureKind::none;
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureKind::refused;
    case ENOENT:
    case ENOTDIR:
      return FailureKind::missing;
    case EISDIR:
    case EINVAL:  // the ordinary-file check's answer
    case ENXIO:
    case ENODEV:
      return FailureKind::not_a_file;
    case EAGAIN:
      return FailureKind::held;
    default:
      return FailureKind::io;
  }
}

FailureKind open_failure_kind(const std::string& path, int error) {
  if (error == EACCES) {
    FileInfo info;
    // When this look fails too, the open's own EACCES still decides, giving refused.
    if (file_calls().stat(path.c_str(), info) == 0 && info.directory)
      return FailureKind::not_a_file;
  }
  return failure_kind_of(error);
}

void note_failure(FileFailure* why, const std::string& path, const char* step, int error,
                  FailureKind kind) {
  if (!why) return;
  why->path = path;
  why->step = step;
  why->error = error;
  why->kind = kind != FailureKind::none ? kind : failure_kind_of(error);
  // Error 0 with no kind given maps to none, which failed() would read as success; io keeps it a
  // failure.
  if (why->kind == FailureKind::none) why->kind = FailureKind::io;
}

std::string failure_line(const FileFailure& failure) {
  std::string reason;
  switch (failure.kind) {
    case FailureKind::held:
      // Integer division gives whole seconds: 20'000 ms reads as 20.
      reason = "held by another process for the whole " + std::to_string(lock_wait_ms / 1000) +
               "-second wait";
      break;
    case FailureKind::not_a_file:
      reason = "not an ordinary file";
      break;
    default:
      reason = failure.error ? std::strerror(failure.error) : "failed";
      break;
  }
  return failure.path + ": " + failure.step + ": " + reason;
}
