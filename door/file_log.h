// The door's record of its own file work that failed on a remote node (the
// settings, the host info file, the notes, the news, the daily record): one
// line in the kit's log naming the file, the step and the system's reason, so
// that a sysop whose caller met "Error!" or a change that was not recorded can
// find out why. What the caller sees stays as it is; local play keeps no log.
#pragma once

#include <string>

#include "platform/file_failure.h"

// Logs a failure (nothing on node 0, nothing for an empty one). The same line
// is written once a run: a file that cannot be had fails at every read of it.
// Before the kit has opened its log the lines wait for
// flush_file_failures().
void log_file_failure(const FileFailure& failure);
// A step on an open file that failed with the system's error `error` (0 when
// the system gave none).
void log_file_step_failure(const std::string& path, const char* step, int error);
// A step that went wrong with no error of the system's: `reason` says what.
void log_file_problem(const std::string& path, const char* step, const std::string& reason);
// Writes the lines that waited for the log; `open_default` first opens the
// kit's default log (KELPO.LOG beside the program) for a run that ends before
// the kit has read where the node keeps its log, and closes it after.
void flush_file_failures(bool open_default = false);
