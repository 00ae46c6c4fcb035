// The door kit's ties to the system: the requests to end that come from
// outside (signals on POSIX, console events on Windows), the local terminal's
// raw mode, its character set and its size. One implementation per system (kit_system_posix.cc,
// kit_system_win32.cc).
#pragma once

// Installs the handlers; each records the request to stop (platform/stop.h),
// which the kit looks at whenever it waits or sends and the lines and file
// calls read so as not to make an interrupted call again; a write to a caller
// who is gone shows as a write error, never as a signal.
// They are unblocked as well (reset_inherited_signals).
void install_stop_handlers();
// Puts back what the program may inherit from the BBS that the kit relies on:
// the signals the kit acts on unblocked (a BBS that starts doors from a thread
// may pass them on blocked, and a request to end would then never be seen),
// SIGCHLD at its default (an ignored one makes a finished child's status
// unreadable) and SIGPIPE ignored (a dead line shows as a write error).
// Nothing on Windows.
void reset_inherited_signals();
// When standard input is a terminal (a console), puts it into raw mode for the
// run: bytes as they are typed, no echo, Ctrl-C a key. Put back by
// restore_local_terminal and at exit.
void enter_local_raw_mode();
void restore_local_terminal();
// Job control of local play on a terminal: once watched, a stop request
// (SIGTSTP) and the continuation after a stop (SIGCONT) are each noticed once,
// by the kit between its waits, which gives the terminal back before it stops
// (stop_this_process) and takes it again after. Nothing of it on Windows.
void watch_local_job_control();
bool local_stop_asked();
bool local_continued();
// Stops the process until it is continued.
void stop_this_process();
// Puts the local terminal into raw mode again after a stop, keeping the
// settings from before the run for the way out.
void reenter_local_raw_mode();
// Whether the local console decodes UTF-8: when it can be asked (a POSIX
// terminal), the kit asks it; when it does not answer, or on Windows, what the
// system says of it: the locale (LC_ALL, LC_CTYPE or LANG) on POSIX, the
// console's output code page on Windows.
bool local_console_can_be_asked();
bool local_console_says_utf8();
// The rows and columns of the terminal (console) on standard output; false
// when standard output is none.
bool local_screen_size(int& rows, int& cols);
// Starts noticing changes of that size (SIGWINCH on POSIX; a console's size
// is looked at afresh instead).
void watch_local_screen_size();
// True once after each change of the size since the last call.
bool local_screen_resized();
