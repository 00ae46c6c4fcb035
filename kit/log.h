// The kit's log: one timestamped line per event, in a plain text file that the
// sysop can read.
#pragma once

#include <string>
#include <string_view>

// Opens the log (`name` empty: the program's own name with .LOG, beside the program).
void log_open(const std::string& name);
void log_write(std::string_view event);
void log_close();
