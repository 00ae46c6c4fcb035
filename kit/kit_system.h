// The door kit's ties to the system: the requests to end that come from
// outside (signals on POSIX, console events on Windows), the local terminal's
// raw mode, its character set and its size. One implementation per system (kit_system_posix.cc,
// kit_system_win32.cc).
#pragma once

// Installs the handlers; each records the request to stop (platform/stop.h),
// which the kit looks at whenever it waits or sends and the lines and file
// calls read so as not to make an interrupted call again; a write to a caller
// who is gone shows as a write error, never as a signal.
void install_stop_handlers();
// When standard input is a terminal (a console), puts it into raw mode for the
// run: bytes as they are typed, no echo, Ctrl-C a key. Put back by
// restore_local_terminal and at exit.
void enter_local_raw_mode();
void restore_local_terminal();
// True when the local terminal shows UTF-8, false for CP437: on POSIX the
// locale says (LC_ALL, LC_CTYPE, LANG, the first one set); on Windows the
// console's output code page does (65001), never the environment.
bool local_terminal_utf8();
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
// The rows and columns of the terminal (console) on standard output; false
// when standard output is none.
bool local_screen_size(int& rows, int& cols);
// Starts noticing changes of that size (SIGWINCH on POSIX; a console's size
// is looked at afresh instead).
void watch_local_screen_size();
// True once after each change of the size since the last call.
bool local_screen_resized();
