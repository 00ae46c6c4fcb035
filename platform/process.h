// The running program as the system knows it: the path of its own file, its
// process number for the log, and the local time of a wall-clock second.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The full path of the running program's file; empty when the system does not say.
std::string program_file();
// The program's path as it was started, for finding its folder: argv[0] on
// POSIX; on Windows the program's own file (argv[0] is in the ANSI code page
// there, which cannot name every folder).
std::string program_start_path(const char* argv0);
// The process number, as the log shows it.
long process_id();
// The broken-down local time of `seconds` since the epoch.
std::tm local_time(int64_t seconds);
// True for a path that does not depend on the current directory: one that
// starts at a root (/ or \), and on Windows one with a drive letter (C:).
bool is_absolute_path(std::string_view path);
// Makes `dir` the current directory; false when it cannot be.
bool change_dir(const std::string& dir);
