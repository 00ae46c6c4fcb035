// Our door kit: the control block that the door fills in, and the operations
// through which the door talks to its caller (output in the caller's terminal
// codes, keys, line input) while the kit watches the line, the caller's time
// and inactivity inside every call that waits or sends.
//
// The caller's line, chosen in kit_init:
//   - local play (node 0, LocalMode, or a drop file that says local): the local
//     console on standard input and output;
//   - a remote caller: standard input and output (pipes, a pty or a socket
//     that the BBS connects; the only way under SSH), unless DOOR32.SYS names
//     a descriptor: comm type 2 is a telnet socket inherited from the BBS (the
//     kit is the telnet end; at exit the descriptor is closed, never shut
//     down), comm type 1 an open serial line, a terminal device (set raw for
//     the run). DOOR.SYS's COM0:SOCKET<n> and COM0:HANDLE<n> name the same
//     two. A handle that is not an open descriptor falls back to standard
//     input and output; so does one that is open but not what its comm type
//     says (no socket for 2, no terminal device for 1, such as the BBS's own
//     output), when standard input and output are a line a caller can be on
//     (a socket, terminal or pipe). On POSIX a remote caller's run on
//     standard input and output that are no such line (closed at the start,
//     the null device, a file) ends with a message and kExitNoDropFile,
//     before anything is shown and with the drop file left as it was.
//   The choice goes to the log. Whenever standard input is a terminal it is put
//   into raw mode and restored on every way out (exit, kit exit, signals).
//   On every line CR LF and CR NUL are one Enter (also split across reads), a
//   lone LF is one Enter. The escape sequences of cursor, editing and function
//   keys are decoded (keys.h) and never reach the door as text: the key read
//   gives each as one key that no menu offers (kKitNamedKey), line input ignores them but takes
//   Left as Backspace. A lone Esc is the Esc key once kEscapeWaitMs have passed without more.
//
// Terminal codes: kit_detect(0) makes local play ANSI without asking; a remote
// caller is asked for RIPscrip (ESC [ !) and, unless the drop file says ANSI,
// for ANSI (ESC [ 6 n); flags from the drop file are never cleared, AVATAR
// comes from the drop file only. Answers that come late are removed from the
// input for kKitLateAnswerMs and never taken as keys. A colour setting goes
// out with the next output (see colour_on_demand), and then only what changed
// (ANSI) or ^V^A (AVATAR); one that changes nothing sends nothing. After the
// detection, when the drop file lets the caller's screen be cleared, an ANSI
// screen is cleared in grey on black (ESC[0;37;40m ESC[2J ESC[1;1H) and an
// AVATAR one with ^L, so that every cell shows the same black.
//
// Character set: a remote caller gets UTF-8 when the node configuration says
// UTF8 yes, CP437 when it says UTF8 no; without either the detection step
// asks the terminal (one cursor report after a multi-byte character: its
// column tells a UTF-8 terminal from one that shows a byte a cell, within the
// same wait), unless the drop file says AVATAR. The local console, when it is
// a terminal, is asked the same question; when it does not answer it gets
// UTF-8 if its locale is UTF-8 (LC_ALL, LC_CTYPE or LANG; on Windows, if the
// console's output code page is UTF-8). The environment variable KIT_CHARSET
// set to cp437 or utf8 forces the local console's choice. UTF-8 goes with ANSI or
// plain only: a caller with AVATAR alone keeps CP437. Typed UTF-8 characters
// come back as one CP437 key each.
//
// Local status line: when the local console is a terminal, local play keeps
// the bottom line for the status-line banner, the user's name and the time left
// (a scroll region above it; refreshed once a minute, and at once at the new
// bottom row when the console is resized). Nothing of it is sent
// when standard output is not a terminal or on any remote line.
//
// The process: kit_take_process, the door's first call, makes it the door's
// own before any file is opened: descriptors 0 to 2 that were closed point at
// the null device (no file of the door takes their numbers), a write past a
// file-size limit fails as on a full disk instead of ending the run, the
// signals the kit acts on are unblocked, SIGCHLD is at its default and
// SIGPIPE ignored, whatever the BBS left.
//
// Standard error: every line the kit writes there begins with the program
// name (report.h); where standard error may be the caller's line, no
// installation path is shown on it.
//
// Watching, inside every kit call that waits or sends: end of input, a hang-up
// or a write error on the line and SIGHUP end the run at once (kExitCarrierLost;
// a dead line is never read again), SIGTERM and SIGINT likewise
// (kExitTerminated). The user time limit warns at 3, 2 and 1 minutes left and
// then ends the run (kExitTimeUsed); a drop file whose time left is 0 or below
// ends it so at the end of kit_init, before the door has shown anything. The
// inactivity time-out counts in key
// waits only, from the latest of the last key, the start of the wait (the
// caller is not idle while the door pauses) and the moment the door's queued
// output has left (nor while output still goes out); it warns halfway (10 seconds
// before, for limits above 20 seconds) and then ends the run (kExitInactivity).
// Output is flushed before every wait, every sleep and at exit: handed to the
// line, which sends it without blocking while the kit goes on watching. When
// more than a bounded amount waits, the door waits for the caller to take it;
// a line that takes no output for the inactivity time-out (kKitStallOffSeconds
// when that is off) is a hang-up (kExitCarrierLost). At exit what is queued
// still goes out as long as the line takes it, under the same rule: it is
// given up once the line has taken none of it for that long. Keys typed ahead are kept up
// to kKitTypeAheadKeys; more are dropped, so that a flood of keys cannot make
// the door send more than that many keys' worth of output at a time.
//
// Sysop keys, local console in local play only (keys a player does not type
// by accident): Alt-H (ESC h) ends the call (errorlevel kExitSysopHangUp),
// Alt-Up (ESC [ 1 ; 3 A) gives the caller five more minutes, Alt-Down
// (ESC [ 1 ; 3 B) takes five minutes away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/config.h"
#include "kit/dropfile.h"
#include "kit/encode.h"
#include "kit/line.h"

struct WatchSet;  // platform/shared_open.h

// Disable bits.
inline constexpr uint16_t kDisableDropFile = 1;  // read no drop file
inline constexpr uint16_t kDisableDtr = 128;     // leave DTR alone at exit

// Errorlevels of the kit's own ways out (the door's own ways out are 0).
inline constexpr int kExitNoDropFile = 2;   // no usable drop file
inline constexpr int kExitCarrierLost = 3;  // the caller hung up: end of input, a write
                                            // error on the line, or SIGHUP
inline constexpr int kExitTimeUsed = 4;     // the caller's time ran out
inline constexpr int kExitInactivity = 5;   // no key for too long
inline constexpr int kExitSysopHangUp = 6;  // the sysop ended the call (Alt-H)
inline constexpr int kExitTerminated = 7;   // SIGTERM or SIGINT

// Waits of the kit (milliseconds).
inline constexpr int kKitDetectWaitMs = 800;    // for the answers to the detection queries
inline constexpr int kKitLateAnswerMs = 30000;  // answers are still removed this long after
inline constexpr int kKitPollWaitMs = 3;        // kit_poll's wait on the caller's line
inline constexpr int kKitTimeWarnMinutes = 3;   // warnings at 3, 2 and 1 minutes left
// A line that takes no output for the inactivity time-out (this many seconds
// when it is off) counts as hung up.
inline constexpr int kKitStallOffSeconds = 60;
// Keys typed ahead that the kit keeps; more are dropped.
inline constexpr int kKitTypeAheadKeys = 256;

using KitConfigHook = bool (*)(const std::string& path, KitConfig& out);
using KitLogHook = void (*)(std::string_view event);

// The control block. The door writes the first group before and after
// kit_init; the second group is what the kit learned of the caller.
struct KitControl {
  std::string user_name;             // the caller's name, at most 35 characters
  int16_t user_time_limit = 0;       // minutes left for the caller
  bool force_local = false;          // local play: no drop file, the local console
  uint16_t disable_bits = 0;         // kDisable* bits
  int16_t node = -1;                 // the node, when the program knows it; the
                                     // configuration's Node takes precedence
  int16_t inactivity_timeout = 200;  // seconds without a key before the kit ends the run; 0 off
  KitConfigHook config_file_hook = nullptr;  // the reader of config_file_name, when set
  std::string config_file_name;              // the node configuration file
  KitLogHook log_file_hook = nullptr;        // the log writer, when set
  char colour_delimiter = '`';               // marks inline colour names in kit_printf
  std::string program_name;                  // at most 39 characters
  std::string status_banner;                 // at most 79 characters, for the local status line
  // Colour codes sent only when a character whose look depends on them is
  // shown (a colour set before line breaks and blanks of the same background
  // waits for the next visible character). Off: a setting goes out before the
  // next byte of output or at the next flush, settings with nothing shown
  // between them collapsing into one. Both give the same screen; on demand
  // sends fewer bytes.
  bool colour_on_demand = true;

  // What the kit found out.
  KitConfig config;
  DropInfo drop;
  TermMode term = TermMode::plain;
  bool ansi = false, avatar = false, rip = false;
  bool utf8 = false;  // the terminal decodes UTF-8 (ANSI or plain only)
  bool remote = false;
};

extern KitControl kit_control;

// The kit's own configuration reader and log writer, for the two hooks.
bool kit_read_config(const std::string& path, KitConfig& out);
void kit_write_log(std::string_view event);

// Makes the process the door's own (see above), before the door opens any file.
void kit_take_process();
// Initialisation: configuration file, log, drop file, the caller's line. Ends
// the program itself when it cannot start: a drop file that cannot be read is
// named on standard error and in the log.
void kit_init();
// Terminal detection (argument 0): local play is ANSI; a remote caller is asked.
void kit_detect(int flags);
// Flushes, writes the drop file back for a remote caller (the minutes left),
// logs "Program is exiting...", puts the terminal back, closes the line (an
// inherited socket is only closed: the BBS still owns the call, so `end_call`
// hangs up nothing) and ends the program with `errorlevel`.
[[noreturn]] void kit_exit(int errorlevel, bool end_call);

// Formatted print; text between two colour-delimiter characters that names
// colours ("~bright white on blue~") sets the colour instead of being shown.
void kit_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void kit_show(std::string_view text);             // string display
void kit_putch(char c);                           // character display
void kit_repeat(char c, int count);               // character repeat
void kit_colour(int foreground, int background);  // attribute fg + 16 * bg
void kit_attribute(int attribute);
// Key read: waits for one key when `wait`, else gives 0 when none is there.
// Gives byte values only: a cursor, editing or function key is one key, which
// comes back as kKitNamedKey, a value that no menu offers.
inline constexpr int kKitNamedKey = 0;
int kit_getkey(bool wait);
// Line input: at most max_len characters from lowest to highest, echoed;
// backspace (and Left) removes the last one; Enter ends it with "\n\r".
void kit_input_line(std::string& out, int max_len, uint8_t lowest, uint8_t highest);
void kit_flush_input();
void kit_clear_eol();
// Kernel poll: flushes, watches the line, the time and the keyboard; waits on
// the line for kKitPollWaitMs, so that a caller of it in a loop (the shared-file
// wait) gives up the processor and still notices a hang-up.
void kit_poll();
// The wait for an event, for a wait that the system ends by a wake-up
// (platform/wake.h; the kernel's wait for a held file): flushes and watches as
// kit_poll does, then sleeps on the caller's line until a key or a hang-up, a
// signal or a wake-up, the kit's own next duty (a time warning, the time
// limit, the status line's refresh) or max_ms (-1: no limit), whichever
// comes first. Before the session starts it sleeps on the wake-up alone.
void kit_wait_for_event(int max_ms);
// What kit_wait_for_event sleeps on, for a wait that sleeps in a call of its
// own and then calls kit_wait_for_event(0) to act on what came: the caller's
// line and the time until the kit's next duty. Before the session starts it
// adds nothing.
void kit_wait_watch(WatchSet& set);
void kit_sleep(int ms);

// Hands all output gathered so far to the line.
void kit_flush_output();

// Counts of the run so far.
struct KitStats {
  int64_t keys_dropped = 0;  // keys past the type-ahead queue
};
const KitStats& kit_stats();
