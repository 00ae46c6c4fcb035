// Our door kit: the control block that the door fills in, and the operations
// through which the door talks to its caller (output in the caller's terminal
// codes, keys, line input) while the kit watches the line, the caller's time
// and inactivity inside every call that waits or sends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/config.h"
#include "kit/dropfile.h"
#include "kit/encode.h"
#include "kit/line.h"

// Disable bits.
inline constexpr uint16_t kDisableDropFile = 1;   // read no drop file
inline constexpr uint16_t kDisableDtr = 128;      // leave DTR alone at exit

// Errorlevels of the kit's own ways out (the door's own ways out are 0).
inline constexpr int kExitNoDropFile = 2;     // no usable drop file or line
inline constexpr int kExitCarrierLost = 3;    // the caller hung up
inline constexpr int kExitTimeUsed = 4;       // the caller's time ran out
inline constexpr int kExitInactivity = 5;     // no key for too long
inline constexpr int kExitSysopHangUp = 6;    // the sysop ended the call
inline constexpr int kExitTerminated = 7;     // SIGTERM, SIGINT or SIGHUP

using KitConfigHook = bool (*)(const std::string& path, KitConfig& out);
using KitLogHook = void (*)(std::string_view event);

// The control block. The door writes the first group before and after
// kit_init; the second group is what the kit learned of the caller.
struct KitControl {
  std::string user_name;            // the caller's name, at most 35 characters
  int16_t user_time_limit = 0;      // minutes left for the caller
  bool force_local = false;         // local play: no drop file, the local console
  uint16_t disable_bits = 0;        // kDisable* bits
  int16_t inactivity_timeout = 200; // seconds without a key before the kit ends the run; 0 off
  KitConfigHook config_file_hook = nullptr;  // the reader of config_file_name, when set
  std::string config_file_name;     // the node configuration file
  KitLogHook log_file_hook = nullptr;  // the log writer, when set
  char colour_delimiter = '`';      // marks inline colour names in kit_printf
  std::string program_name;         // at most 39 characters
  std::string status_banner;        // at most 79 characters, for the local status line

  // What the kit found out.
  KitConfig config;
  DropInfo drop;
  TermMode term = TermMode::plain;
  bool ansi = false, avatar = false, rip = false;
  bool utf8 = false;                // the terminal decodes UTF-8 (ANSI or plain only)
  bool remote = false;
};

extern KitControl kit_control;

// The kit's own configuration reader and log writer, for the two hooks.
bool kit_read_config(const std::string& path, KitConfig& out);
void kit_write_log(std::string_view event);

// Initialisation: configuration file, drop file, the caller's line. Ends the
// program itself when it cannot start.
void kit_init();
// Terminal detection (argument 0): local play is ANSI; a remote caller is asked.
void kit_detect(int flags);
// Flushes, writes back what the BBS expects, restores the terminal and ends the
// program with `errorlevel`. `end_call` would hang up a line the kit owns.
[[noreturn]] void kit_exit(int errorlevel, bool end_call);

// Formatted print; text between two colour-delimiter characters that names
// colours ("~bright white on blue~") sets the colour instead of being shown.
void kit_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void kit_show(std::string_view text);    // string display
void kit_putch(char c);                  // character display
void kit_repeat(char c, int count);      // character repeat
void kit_colour(int foreground, int background);  // attribute fg + 16 * bg
void kit_attribute(int attribute);
// Key read: waits for one key when `wait`, else gives 0 when none is there.
int kit_getkey(bool wait);
// Line input: at most max_len characters from lowest to highest, echoed;
// backspace removes the last one; Enter ends it with "\n\r".
void kit_input_line(std::string& out, int max_len, uint8_t lowest, uint8_t highest);
void kit_flush_input();
void kit_clear_eol();
// Kernel poll: watches the line, the time and the keyboard; waits on the line
// for a few milliseconds, so that a caller of it in a loop gives up the processor.
void kit_poll();
void kit_sleep(int ms);

// Test support: runs the kit on a given line instead of a real one, with the
// given terminal mode, as a started remote session. Resets all kit state.
void kit_start_for_test(std::unique_ptr<Line> line, TermMode mode);
// The line in use (for tests).
Line* kit_line();
void kit_flush_output();
