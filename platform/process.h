// The running program as the system knows it: the path of its own file, its
// process number for the log, the local time of a wall-clock second, the
// process state it inherits from whoever started it (the standard
// descriptors, what a file-size limit does to a write, where its standard
// error goes), and whether the console it writes to is one of its own.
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

// Makes descriptors 0, 1 and 2 valid before the program opens anything: one
// that was closed is pointed at the null device, so that no file the program
// opens later takes its number and is then read or written as standard input
// or output. Gives a bit (1 << fd) for each that was closed.
int take_standard_descriptors();
// A write past the process's file-size limit (ulimit -f, a service's
// LimitFSIZE) fails with EFBIG, as a write to a full disk fails, instead of
// ending the program in the middle of a record: SIGXFSZ is ignored. Nothing
// to do on Windows.
void fail_writes_past_size_limit();
// True when standard error may reach the caller: it is a socket, or the very
// file that standard input or output is (an inetd-style start, a terminal that
// is the caller's line). Such a line must show the caller nothing of the
// installation.
bool standard_error_reaches_caller();

// True when the program is the only process on its console and that console
// is what it reads and writes: on Windows a program started from Explorer,
// whose console window the system closes the moment the program ends. Never
// on POSIX, where a program's terminal belongs to whoever started it.
bool console_is_own();
// When the console is the program's own (console_is_own), shows `prompt` and
// waits for a key, so that what the program wrote there can be read before
// the window closes. Otherwise does nothing and does not wait.
void hold_own_console(std::string_view prompt);
