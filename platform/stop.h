// The one request to stop that comes from outside the program: a signal on
// POSIX (SIGHUP, SIGTERM, SIGINT) or a console event on Windows. The handler
// sets it; the kit, the caller's lines and the file calls read it, so that a
// wait or a call the request interrupts is not simply made again.
#pragma once

// What was asked; none while nothing was.
enum class StopKind : int {
  none = 0,
  hang_up = 1,    // the terminal went away: SIGHUP, a closed console
  terminate = 2,  // SIGTERM, SIGINT; Ctrl-C or Ctrl-Break as a console event
};

// Records the request. Safe to call from a signal handler.
void request_stop(StopKind kind = StopKind::terminate);
StopKind stop_kind();
bool stop_requested();
// Forgets a request, for a program (or a test) that starts a new session.
void clear_stop_request();
