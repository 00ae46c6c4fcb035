// The kit's log: one timestamped line per event, in a plain text file that the
// sysop can read, shared safely by every node that writes to the same file.
//
// Each line is "YYYY-MM-DD HH:MM:SS [pid] event" ending in LF, written with one
// write call to a file opened for appending, so lines of several nodes never
// tear into each other. The log is text for the sysop's terminal, in UTF-8:
// every control byte of an event (line ends, escape, DEL) is shown escaped as
// \xNN, so that no event can forge a line of its own or drive the terminal
// that shows the log, and the code page 437 text that names and drop-file
// fields carry is translated (0x9B becomes the cent sign), so that none of its
// bytes reaches an 8-bit terminal as a C1 control. The time comes from the
// clock seam. A log that cannot be opened or written is skipped, the caller's
// visit mattering more than the sysop's record of it; the first failure of a
// run is told on standard error (report.h), unless that is the caller's line.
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
// An event as its line shows it: bytes below 0x80 other than controls as they
// are; each run of bytes from 0x80 on kept where it is whole UTF-8 of no C1
// control (a path the system gave), translated from code page 437 otherwise.
std::string log_event_text(std::string_view event);
// The path of the open log (empty when none), for the kit's messages and tests.
const std::string& log_path();
// The default name log_open takes for an empty name.
std::string log_default_name();
