// The kit's log: one timestamped line per event, in a plain text file that the
// sysop can read, shared safely by every node that writes to the same file.
//
// Each line is "YYYY-MM-DD HH:MM:SS [pid] event" ending in LF, written with one
// write call to a file opened for appending, so lines of several nodes never
// tear into each other. Line ends and other control characters in an event are
// shown as blanks, so that no event can forge a line of its own. The time comes
// from the clock seam. A log that cannot be opened or written is skipped, the
// caller's visit mattering more than the sysop's record of it; the first
// failure of a run is told on standard error (report.h), unless that is the
// caller's line.
#pragma once

#include <string>
#include <string_view>

// Opens the log for appending, created when missing. `name` empty: the running
// program's own path with its extension replaced by .LOG (KELPO.EXE gives
// KELPO.LOG beside it). Closes a log that was open before.
void log_open(const std::string& name);
// Writes one line; nothing when no log is open.
void log_write(std::string_view event);
void log_close();
// The path of the open log (empty when none), for the kit's messages and tests.
const std::string& log_path();
// The default name log_open takes for an empty name.
std::string log_default_name();
