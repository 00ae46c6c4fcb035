// Failures of file work, told apart and put into words; see file_failure.h.
#include "platform/file_failure.h"

#include <errno.h>

#include <cstring>

#include "platform/file_calls.h"

namespace {

// What each system error stands for, the one table of the programs: its kind,
// and whether the refusal passes by itself in a moment, so that a wait's next
// attempt may be let in. An error not in the table is an I/O error.
struct ErrorMeaning {
  int error;
  FailureKind kind;
  bool passes;
};
constexpr ErrorMeaning kErrors[] = {
    {0, FailureKind::none, false},
    {EACCES, FailureKind::refused, false},
    {EPERM, FailureKind::refused, false},
    {EROFS, FailureKind::refused, false},
    {ENOENT, FailureKind::missing, false},
    {ENOTDIR, FailureKind::missing, false},
    {EISDIR, FailureKind::not_a_file, false},
    {EINVAL, FailureKind::not_a_file, false},  // the ordinary-file check's answer
    {ENXIO, FailureKind::not_a_file, false},
    {ENODEV, FailureKind::not_a_file, false},
    {EAGAIN, FailureKind::held, true},  // a lock conflict or a sharing violation
    {ETXTBSY, FailureKind::io, true},
#ifdef ESTALE
    // A name that another machine replaced can still lead this client to the
    // old file for a moment (its cache of names is renewed within a second or
    // so).
    {ESTALE, FailureKind::io, true},
#endif
};

const ErrorMeaning& meaning_of(int error) {
  static constexpr ErrorMeaning other{-1, FailureKind::io, false};
  for (const ErrorMeaning& m : kErrors)
    if (m.error == error) return m;
  return other;
}

}  // namespace

FailureKind failure_kind_of(int error) {
  return meaning_of(error).kind;
}

FailureKind open_failure_kind(const std::string& path, int error, bool attempt) {
  const ErrorMeaning& m = meaning_of(error);
  if (error == EACCES) {
    // A permission refusal at the open is never another node's hold (a hold
    // is the lock, taken after the open), except where the system answers a
    // directory, a read-only file and a file being deleted alike: only the
    // last is gone in a moment.
    FileInfo info;
    const bool looked = file_calls().stat(path.c_str(), info) == 0;
    if (looked && info.directory) return FailureKind::not_a_file;
    if (attempt && access_denied_can_be_a_hold() && !(looked && info.read_only))
      return FailureKind::held;
  }
  return attempt && m.passes ? FailureKind::held : m.kind;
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

std::string failure_reason(const FileFailure& failure) {
  switch (failure.kind) {
    case FailureKind::held:
      return "held by another process for the whole " + std::to_string(lock_wait_ms / 1000) +
             "-second wait";
    case FailureKind::not_a_file:
      return "not an ordinary file";
    case FailureKind::malformed:
      return failure.error == 0 ? "" : std::strerror(failure.error);
    default:
      return failure.error ? std::strerror(failure.error) : "failed";
  }
}

std::string failure_line(const FileFailure& failure) {
  const std::string reason = failure_reason(failure);
  if (reason.empty()) return failure.path + ": " + failure.step;
  return failure.path + ": " + failure.step + ": " + reason;
}
