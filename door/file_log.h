// The door's record of its own file work that failed on a remote node (the
// settings, the host info file, the notes, the news, the daily record): one
// line in the kit's log naming the file, the step and the system's reason, so
// that a sysop whose caller met "Error!" or a change that was not recorded can
// find out why. What the caller sees stays as it is; local play keeps no log.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_failure.h"
#include "platform/stream.h"

// Logs a failure (nothing on node 0, nothing for an empty one). The same line
// is written once a run: a file that cannot be had fails at every read of it.
// Before the kit has opened its log the lines wait for
// flush_file_failures().
void log_file_failure(const FileFailure& failure);
// The same with what the door does instead, after a "; ": for a file whose
// loss is not plain from its name ("the built-in questions are used").
void log_file_failure(const FileFailure& failure, std::string_view instead);
// A step on an open file that failed with the system's error `error` (0 when
// the system gave none).
void log_file_step_failure(const std::string& path, const char* step, int error);
// A step that went wrong with no error of the system's: `reason` says what.
void log_file_problem(const std::string& path, const char* step, const std::string& reason);
// Opens the file `name` in the folder `dir` as open_shared does, for the
// door's reads of the host's and its own files; the full path goes to `path`.
// A path the system cannot take, or a file that cannot be had, is logged and
// gives null.
std::unique_ptr<Stream> open_shared_logged(const std::string& dir, const std::string& name,
                                           std::string_view mode, std::string& path);
// Writes the lines that waited for the log; `open_default` first opens the
// kit's default log (KELPO.LOG beside the program) for a run that ends before
// the kit has read where the node keeps its log, and closes it after. Where
// no log can be had the lines go to standard error instead.
void flush_file_failures(bool open_default = false);
