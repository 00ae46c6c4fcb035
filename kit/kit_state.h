// The kit's one state, shared by the files of the kit: the session core
// (kit.cc: output, input, watching), the local status line (status_line.cc),
// the start and the exit (session.cc) and the terminal detection
// (terminal_query.cc). Everything the kit keeps for the run is in KitState,
// in one place so that a session can be started afresh; the functions below
// are the ones that more than one of those files calls. Nothing outside the
// kit includes this but its tests and the test support that starts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "kit/detect.h"
#include "kit/encode.h"
#include "kit/keys.h"
#include "kit/kit.h"
#include "kit/line.h"

namespace kit_detail {

// How long the exit's wait for the caller to take the last output sleeps
// between two looks at the line (the visit's own waits sleep until their next
// duty instead).
inline constexpr int kKeyWaitSliceMs = 250;

struct StatusLine {
  bool on = false;  // the local console shows it
  int rows = 0, cols = 0;
  int64_t drawn_ms = 0;
  std::string drawn;  // the text last drawn
};

struct KitState {
  bool started = false;
  std::unique_ptr<Line> line;
  std::string out;           // output not yet sent (CP437 and terminal codes)
  AttrState attr;            // the attribute the caller's screen shows
  int wanted_attr = -1;      // the attribute the door set last; -1 none yet
  int column = 0;            // the cursor's column, for the plain clear-to-end-of-line
  int row_end = 0;           // the column past the rightmost one written since the last LF
  std::deque<int> keys;      // keys read but not yet taken
  bool last_was_cr = false;  // a LF or NUL right after a CR belongs to it
  Utf8Decoder utf8;
  InBandFilter inband;
  KeyDecoder key_decoder;
  bool sysop_keys = false;  // the local console takes the sysop's keys
  int64_t start_ms = 0;
  int64_t last_key_ms = 0;
  int64_t wait_start_ms = 0;  // when the current key wait began
  int time_warned = 0;        // minutes left at the last time warning
  bool idle_warned = false;
  bool exiting = false;
  bool waiting_for_room = false;    // inside the wait for the caller to take output
  int64_t taken_seen = 0;           // the line's taken() at the last look
  int64_t output_moved_ms = 0;      // when output last went out (or none waited)
  int64_t output_left_ms = 0;       // when output was last seen waiting on the line
  bool output_was_waiting = false;  // output waited on the line at the last look
  StatusLine status;
  KitStats stats;
};

extern KitState ks;

// Standard input and output, as descriptors of the C run time on every system.
inline constexpr int kStdIn = 0, kStdOut = 1;

// kit.cc: the session core.
void log_event(std::string_view event);  // through the door's log hook
int64_t now_ms();
int64_t time_left_ms();
[[noreturn]] void end_for_signal();
// The time-up end: "Sorry, your time is up.", kExitTimeUsed.
[[noreturn]] void end_for_time_up();
// How long a line may take no output before it counts as hung up.
int64_t stall_limit_ms();
void send_raw();  // hands what is gathered to the line
void show_bytes(std::string_view text);
// Ends the run when a signal came, the caller's time is used up or (in a key
// wait) the caller has been idle for too long; gives the warnings before.
void watch(bool key_wait);
// Reads what the line has within timeout_ms into the key queue; gives the
// count of bytes that came.
int read_line_input(int timeout_ms);

// session.cc: job control of local play. Before the process stops, the
// scroll region is given back, the output sent and the terminal put back;
// after it goes on, raw mode and the status line with its region come back.
void stop_for_the_shell();
void continue_after_the_shell();

// status_line.cc: the local console's bottom line.
void start_status_line();
// The text of the line, `width` cells: the banner on the left, the user's
// name and time left on the right; the banner gives way, word by word, when
// the line is too narrow for both.
std::string status_text(int width);
void draw_status(bool force);
void clear_status();
// After a resize of the local console: the scroll region and the status line
// go to the new bottom row.
void follow_screen_size();

}  // namespace kit_detail
