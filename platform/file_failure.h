// Why a file could not be had or written, as the layer below the kit gives it
// to the layer that owns the log: the file, the step that failed and the
// system's own error, told apart by kind so that a caller can tell a file held
// past the wait from one this user may not open, a missing one and an I/O
// error; and the one log line that says it.
#pragma once

#include <cstdint>
#include <string>

// How long a held file is retried for by the shared opens, counted on the clock seam's monotonic
// milliseconds (so a fake clock runs the whole wait at once, and a wall clock
// set back or forward neither stretches nor cuts it).
inline constexpr int64_t lock_wait_ms = 20'000;

enum class FailureKind {
  none,
  held,        // another process held it for the whole wait
  refused,     // the system refused this user (permission, read-only, read-only file system)
  missing,     // the file or a folder on its path is not there
  not_a_file,  // a directory, a device or some other non-file stands at the name
  malformed,   // the file was had, but what it holds is not what it should be
  io,          // any other error (I/O, a full disk, no descriptor free...)
};
// The kind decides what a caller does (wait, fall back, give advice); the
// words of failure_line are for the sysop and are never looked into.

struct FileFailure {
  std::string path;
  const char* step = "";  // the call that failed: "open", "lock", "read", "write", "rename"...
  int error = 0;          // the system's errno value (EAGAIN for a hold)
  FailureKind kind = FailureKind::none;
  bool failed() const { return kind != FailureKind::none; }
};

// The kind an errno value of a failed call stands for.
FailureKind failure_kind_of(int error);
// The kind of a failed open of `path` with `error`: a directory that answers
// an open with access denied (as on Windows) is told apart by a look at the
// path. With `attempt`, the open is one of a wait's attempts: a refusal that
// passes by itself in a moment (a busy or stale name, and on Windows the
// access denied of a file being deleted) is then held, worth another attempt.
FailureKind open_failure_kind(const std::string& path, int error, bool attempt = false);
// Fills *why (when given) with a failure of `step` on `path`; the kind from
// the error unless given. Does nothing when `why` is null.
void note_failure(FileFailure* why, const std::string& path, const char* step, int error,
                  FailureKind kind = FailureKind::none);
// The failure as one log line: "<path>: <step>: <system's reason>"; a
// malformed file without a system error is "<path>: <step>", the step saying
// what was found.
std::string failure_line(const FileFailure& failure);
// The reason alone, as that line gives it (empty for a malformed file
// without a system error).
std::string failure_reason(const FileFailure& failure);
