// The door kit's core: start, the caller's line, output, keys and the watching
// of line, time and inactivity; see kit.h.
#include "kit/kit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "common/text.h"
#include "kit/config_values.h"
#include "kit/detect.h"
#include "kit/keys.h"
#include "kit/kit_system.h"
#include "kit/log.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/shared_open.h"
#include "platform/stream.h"

KitControl kit_control;

namespace {

// How long a key wait sleeps on the line between two looks at time and signals.
constexpr int kKeyWaitSliceMs = 250;
// Output is sent once this much has gathered, and always before any wait.
constexpr std::size_t kOutputChunk = 4096;
// The character of the UTF-8 probe: U+FF61 in UTF-8.
constexpr const char* kUtf8Probe = "\xEF\xBD\xA1";
// A detection answer that has started by the deadline gets this long to end.
constexpr int kAnswerGraceMs = 300;
// Output queued on the line beyond this makes the door wait for the caller
// to take it (watching all the while), so that what waits for one caller
// stays bounded whatever the caller sends.
constexpr std::size_t kMaxQueuedOutput = 16384;
// At exit, queued output is given up after this long without any of it going out.
constexpr int64_t kExitStallMs = 10000;
// How many reads of input one look at the line takes at most.
constexpr int kMaxReadsAtOnce = 1024;

struct StatusLine {
  bool on = false;  // the local console shows it
  int rows = 0, cols = 0;
  int64_t drawn_ms = 0;
  std::string drawn;  // the text last drawn
};

// Everything the kit keeps for the run, in one place so that a test can start
// it afresh.
struct KitState {
  bool started = false;
  std::unique_ptr<Line> line;
  std::string out;           // output not yet sent (CP437 and terminal codes)
  AttrState attr;            // the attribute the caller's screen shows
  int wanted_attr = -1;      // the attribute the door set last; -1 none yet
  int column = 0;            // for the plain clear-to-end-of-line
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
  bool waiting_for_room = false;  // inside the wait for the caller to take output
  int64_t taken_seen = 0;         // the line's taken() at the last look
  int64_t output_moved_ms = 0;    // when output last went out (or none waited)
  StatusLine status;
  KitStats stats;
  AttrState eager_attr;  // for the eager figure of the statistics
};

KitState ks;

// Standard input and output, as descriptors of the C run time on every system.
constexpr int kStdIn = 0, kStdOut = 1;

void log_event(std::string_view event) {
  if (kit_control.log_file_hook) kit_control.log_file_hook(event);
}

int64_t now_ms() {
  return the_clock().millis();
}

int64_t time_left_ms() {
  return static_cast<int64_t>(kit_control.user_time_limit) * 60000 - (now_ms() - ks.start_ms);
}

[[noreturn]] void end_for_signal() {
  const bool hang_up = kit_stop_request == kStopHangUp;
  log_event(hang_up ? "Carrier lost (hang-up signal)" : "Terminated by a signal");
  kit_exit(hang_up ? kExitCarrierLost : kExitTerminated, false);
}

void send_attribute();
void watch(bool key_wait);
int read_line_input(int timeout_ms);

// How long a line may take no output before it counts as hung up.
int64_t stall_limit_ms() {
  return kit_control.inactivity_timeout > 0
             ? static_cast<int64_t>(kit_control.inactivity_timeout) * 1000
             : static_cast<int64_t>(kKitStallOffSeconds) * 1000;
}

// Notes whether queued output is moving; gives true when it has stood still
// for the stall limit.
bool output_stalled(int64_t now) {
  if (!ks.line) return false;
  const int64_t taken = ks.line->taken();
  if (ks.line->pending() == 0 || taken != ks.taken_seen) {
    ks.taken_seen = taken;
    ks.output_moved_ms = now;
    return false;
  }
  return now - ks.output_moved_ms >= stall_limit_ms();
}

[[noreturn]] void end_for_stall() {
  log_event("Carrier lost (the line took no output for " + std::to_string(stall_limit_ms() / 1000) +
            " seconds)");
  kit_exit(kExitCarrierLost, false);
}

// Waits, watching time, signals and the caller's input, until the line's
// queue is down to `bound` bytes.
void wait_for_room(std::size_t bound) {
  ks.waiting_for_room = true;
  while (ks.line->pending() > bound) {
    watch(false);
    if (!ks.line->send_pending(kKeyWaitSliceMs)) break;  // the write error is acted on below
    read_line_input(0);  // type-ahead keeps coming in (and is bounded) while output waits
  }
  ks.waiting_for_room = false;
}

void send_raw() {
  if (!kit_control.colour_on_demand && ks.wanted_attr >= 0 && ks.wanted_attr != ks.attr.current &&
      !ks.exiting)
    send_attribute();
  if (ks.out.empty() || !ks.line) return;
  std::string bytes;
  if (kit_control.utf8 && kit_control.term != TermMode::avatar) {
    bytes = cp437_to_utf8(ks.out);
  } else {
    bytes.swap(ks.out);
  }
  ks.out.clear();
  if (ks.line->pending() == 0) {  // output that waits from now on is timed from now
    ks.taken_seen = ks.line->taken();
    ks.output_moved_ms = now_ms();
  }
  bool ok = ks.line->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (ok && !ks.exiting && !ks.waiting_for_room && ks.line->pending() > kMaxQueuedOutput) {
    wait_for_room(kMaxQueuedOutput);
    ok = ks.line->pending() <= kMaxQueuedOutput;
  }
  if (!ok) {
    if (ks.exiting) return;
    if (kit_stop_request) end_for_signal();
    log_event("Carrier lost (the line could not be written)");
    kit_exit(kExitCarrierLost, false);
  }
}

void emit(std::string_view bytes) {
  if (bytes.empty()) return;
  ks.out.append(bytes);
  if (kit_stop_request && !ks.exiting) end_for_signal();
  if (ks.out.size() >= kOutputChunk) send_raw();
}

void track_column(char c) {
  if (c == '\r')
    ks.column = 0;
  else if (c == '\b') {
    if (ks.column > 0) --ks.column;
  } else if (static_cast<unsigned char>(c) >= 32)
    ++ks.column;
}

// Whether showing `c` needs the door's last colour setting on the screen first.
// Colour on demand: a visible character needs all of it; a blank, a line feed
// (which may scroll in a line of the current background) and clear-to-end-of-
// line only the background and blink bits; carriage return and backspace
// nothing. Otherwise every byte of output needs it.
bool needs_attribute(char c) {
  if (ks.wanted_attr < 0 || ks.wanted_attr == ks.attr.current) return false;
  if (!kit_control.colour_on_demand) return true;
  const auto u = static_cast<unsigned char>(c);
  if (u == '\r' || u == '\b' || u == 7) return false;
  const bool blank = u == ' ' || u == '\n' || u == 0 || u == 255;
  if (!blank) return true;
  return ks.attr.current < 0 || (ks.attr.current & 0xF0) != (ks.wanted_attr & 0xF0);
}

void send_attribute() {
  std::string bytes;
  encode_attribute(kit_control.term, ks.attr, ks.wanted_attr, bytes);
  ks.stats.attribute_bytes += static_cast<int64_t>(bytes.size());
  if (!bytes.empty()) ++ks.stats.attribute_sends;
  emit(bytes);
}

void emit_text(std::string_view text) {
  if (text.empty()) return;
  std::string bytes;
  encode_text(kit_control.term, text, bytes);
  emit(bytes);
}

void show_bytes(std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (needs_attribute(text[i])) {
      emit_text(text.substr(from, i - from));
      from = i;
      send_attribute();
    }
    track_column(text[i]);
  }
  emit_text(text.substr(from));
}

// --- the local status line -------------------------------------------------

// The banner on the left, the user's name and time left on the right; the
// banner gives way when the line is too narrow for both.
std::string status_text(int width) {
  const int64_t left = time_left_ms();
  const int minutes = left > 0 ? static_cast<int>((left + 59999) / 60000) : 0;
  const std::string right =
      "  " + kit_control.user_name + "  " + std::to_string(minutes) + " min left ";
  std::string text = " " + kit_control.status_banner;
  const int room = width - static_cast<int>(right.size());
  if (room < static_cast<int>(text.size()))
    text.resize(room > 0 ? static_cast<std::size_t>(room) : 0);
  text.append(static_cast<std::size_t>(
                  room > static_cast<int>(text.size()) ? room - static_cast<int>(text.size()) : 0),
              ' ');
  text += right;
  if (static_cast<int>(text.size()) > width) text.resize(static_cast<std::size_t>(width));
  return text;
}

void draw_status(bool force) {
  StatusLine& s = ks.status;
  if (!s.on || kit_control.status_banner.empty()) return;
  const int64_t now = now_ms();
  const std::string text = status_text(s.cols - 1);
  if (!force && text == s.drawn && now - s.drawn_ms < 60000) return;
  std::string seq;
  if (s.drawn.empty()) {
    // First time: make sure the cursor is off the bottom line, then fence the
    // door's screen into the lines above it.
    seq +=
        "\n\x1b[A\x1b"
        "7\x1b[1;" +
        std::to_string(s.rows - 1) +
        "r\x1b"
        "8";
  }
  seq +=
      "\x1b"
      "7\x1b[" +
      std::to_string(s.rows) + ";1H\x1b[0;30;47m" + text +
      "\x1b"
      "8";
  s.drawn = text;
  s.drawn_ms = now;
  ks.out += seq;
  ks.attr.current = -1;  // the restore brings it back, but be sure
}

void clear_status() {
  StatusLine& s = ks.status;
  if (!s.on || s.drawn.empty()) return;
  ks.out +=
      "\x1b"
      "7\x1b[r\x1b[" +
      std::to_string(s.rows) +
      ";1H\x1b[0m\x1b[2K\x1b"
      "8";
  s.drawn.clear();
}

void start_status_line() {
  int rows = 0, cols = 0;
  if (!local_screen_size(rows, cols)) return;
  // A terminal that does not know its size (some ptys): the shell's figures.
  const char* lines_env = std::getenv("LINES");
  const char* columns_env = std::getenv("COLUMNS");
  if (rows == 0 && lines_env) rows = std::atoi(lines_env);
  if (cols == 0 && columns_env) cols = std::atoi(columns_env);
  if (rows < 5 || cols < 20) return;  // too small to give a line away
  ks.status.on = true;
  ks.status.rows = rows;
  ks.status.cols = cols;
  watch_local_screen_size();
}

// After a resize of the local console: the scroll region and the status line
// go to the new bottom row.
void follow_screen_size() {
  StatusLine& s = ks.status;
  int rows = 0, cols = 0;
  if (!s.on || !local_screen_size(rows, cols) || rows == 0 || cols == 0) return;
  if (rows == s.rows && cols == s.cols) return;
  // Terminals put the margins back to the whole screen on a resize. First the
  // cursor off the new bottom row (a LF there scrolls, the next line moves
  // back up), then the old status line wiped where a taller screen left it
  // among the door's lines.
  std::string seq =
      "\n\x1b[A\x1b"
      "7";
  if (!s.drawn.empty() && rows > s.rows)
    seq += "\x1b[" + std::to_string(s.rows) + ";1H\x1b[0m\x1b[2K";
  if (rows < 5 || cols < 20) {  // too small now: the door gets the whole screen
    seq +=
        "\x1b[r\x1b"
        "8";
    s.on = false;
  } else {
    seq += "\x1b[1;" + std::to_string(rows - 1) +
           "r\x1b"
           "8";
  }
  s.rows = rows;
  s.cols = cols;
  ks.out += seq;
  ks.attr.current = -1;
  if (s.on && !s.drawn.empty()) draw_status(true);
}

// --- watching --------------------------------------------------------------

// Ends the run when a signal came, the caller's time is used up or (in a key
// wait) the caller has been idle for too long; gives the warnings before.
void watch(bool key_wait) {
  if (ks.exiting) return;
  if (kit_stop_request) end_for_signal();
  const int64_t now = now_ms();
  if (output_stalled(now)) end_for_stall();
  if (kit_control.user_time_limit > 0) {
    const int64_t left_ms = time_left_ms();
    const int left_min = static_cast<int>((left_ms + 59999) / 60000);
    if (left_ms <= 0) {
      show_bytes("\n\rSorry, your time is up.\n\r");
      log_event("User's time limit expired");
      kit_exit(kExitTimeUsed, false);
    }
    if (left_min > kKitTimeWarnMinutes) ks.time_warned = 0;
    if (left_min <= kKitTimeWarnMinutes && left_min != ks.time_warned) {
      ks.time_warned = left_min;
      char text[80];
      std::snprintf(text, sizeof text, "\n\r%d minute%s left!\n\r", left_min,
                    left_min == 1 ? "" : "s");
      show_bytes(text);
      send_raw();
    }
  }
  if (key_wait && kit_control.inactivity_timeout > 0) {
    const int64_t since = ks.last_key_ms > ks.wait_start_ms ? ks.last_key_ms : ks.wait_start_ms;
    const int64_t idle = now - since;
    const int64_t limit = static_cast<int64_t>(kit_control.inactivity_timeout) * 1000;
    if (idle >= limit) {
      show_bytes("\n\rInactivity timeout: the door is closing.\n\r");
      log_event("Inactivity timeout");
      kit_exit(kExitInactivity, false);
    }
    const int64_t warn_at = limit > 20000 ? limit - 10000 : limit / 2;
    if (idle >= warn_at && !ks.idle_warned) {
      ks.idle_warned = true;
      show_bytes("\n\rAre you still there? Press a key.\n\r");
      send_raw();
    }
  }
  if (local_screen_resized()) follow_screen_size();
  draw_status(false);
}

void push_key(int key) {
  // Like a DOS kit's input buffer: keys typed ahead past it are lost.
  if (ks.keys.size() >= static_cast<std::size_t>(kKitTypeAheadKeys))
    ++ks.stats.keys_dropped;
  else
    ks.keys.push_back(key);
  ks.last_key_ms = now_ms();
  ks.idle_warned = false;
}

// A key byte after the in-band filter and the UTF-8 decoding.
void take_key_byte(uint8_t b) {
  if ((b == '\n' || b == 0) && ks.last_was_cr) {
    ks.last_was_cr = false;  // CR LF and CR NUL are one Enter
    return;
  }
  ks.last_was_cr = b == '\r';
  push_key(b == '\n' ? '\r' : b);
}

void act_on(InBand kind) {
  switch (kind) {
    case InBand::sysop_hang_up:
      log_event("The sysop ended the call");
      kit_exit(kExitSysopHangUp, false);
    case InBand::sysop_more_time:
      kit_control.user_time_limit = static_cast<int16_t>(kit_control.user_time_limit + 5);
      log_event("The sysop gave five more minutes");
      draw_status(true);
      break;
    case InBand::sysop_less_time:
      kit_control.user_time_limit = static_cast<int16_t>(
          kit_control.user_time_limit > 5 ? kit_control.user_time_limit - 5 : 1);
      log_event("The sysop took five minutes away");
      draw_status(true);
      break;
    default:
      break;
  }
}

// Bytes that passed the in-band filter: escape sequences of keys become one
// named key each, the rest is decoded as UTF-8 (when on) into key bytes.
void take_passed(const std::string& passed, int64_t now) {
  std::vector<int> decoded;
  for (char c : passed) ks.key_decoder.feed(static_cast<uint8_t>(c), now, decoded);
  ks.key_decoder.release(now, decoded);
  for (int key : decoded) {
    if (is_named_key(key)) {
      ks.last_was_cr = false;
      push_key(key);
      continue;
    }
    std::string keys;
    if (kit_control.utf8)
      ks.utf8.feed(static_cast<uint8_t>(key), keys);
    else
      keys.push_back(static_cast<char>(key));
    for (char c : keys) take_key_byte(static_cast<uint8_t>(c));
  }
}

void take_bytes(const uint8_t* data, int n) {
  const int64_t now = now_ms();
  std::string passed;
  for (int i = 0; i < n; ++i) act_on(ks.inband.feed(data[i], now, passed));
  ks.inband.release(now, passed);
  take_passed(passed, now);
}

// Reads what the line has within timeout_ms into the key queue; gives the
// count of bytes that came.
int read_line_input(int timeout_ms) {
  if (!ks.line) return 0;
  if (ks.inband.holding() && timeout_ms > static_cast<int>(kInBandHoldMs))
    timeout_ms = static_cast<int>(kInBandHoldMs);
  if (ks.key_decoder.holding()) {
    const int left = static_cast<int>(ks.key_decoder.wait_left(now_ms())) + 1;
    if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
  }
  uint8_t buf[256];
  const int got = ks.line->read(buf, sizeof buf, timeout_ms);
  if (got < 0) {
    if (ks.exiting) return 0;
    if (kit_stop_request) end_for_signal();
    log_event("Carrier lost (end of input)");
    kit_exit(kExitCarrierLost, false);
  }
  if (got > 0) {
    take_bytes(buf, got);
  } else {
    const int64_t now = now_ms();
    std::string passed;
    ks.inband.release(now, passed);
    take_passed(passed, now);
  }
  return got;
}

void drain_line() {
  if (!ks.line) return;
  for (int i = 0; i < 64; ++i) {
    uint8_t buf[256];
    const int got = ks.line->read(buf, sizeof buf, 0);
    if (got < 0) {
      if (ks.exiting) return;
      if (kit_stop_request) end_for_signal();
      log_event("Carrier lost (end of input)");
      kit_exit(kExitCarrierLost, false);
    }
    if (got == 0) break;
    take_bytes(buf, got);  // through every filter, so that their state stays right
  }
}

void choose_line() {
  KitControl& k = kit_control;
  const int type = k.drop.comm_type, handle = k.drop.comm_handle;
  if (k.remote && (type == 1 || type == 2) && handle >= 0) {
    const std::string which = "handle " + std::to_string(handle) + " of " + k.drop.format;
    if (!descriptor_is_open(handle)) {
      ks.line =
          make_fd_line(kStdIn, kStdOut, "standard input and output (" + which + " is not open)");
      return;
    }
    if (type == 1 || descriptor_is_socket(handle)) {
      const std::string name = (type == 2 ? "telnet socket " : "serial line ") +
                               std::to_string(handle) + " (" + k.drop.format + ")";
      ks.line = type == 2 ? make_telnet_line(handle, name) : make_serial_line(handle, name);
      return;
    }
    // Comm type 2 names a telnet socket; telnet written into a file, a pipe or
    // the door's own output would garble it. Standard input and output serve
    // when they are a line a caller can be on; otherwise the drop file is
    // wrong and the run cannot start.
    if (descriptor_is_line(kStdIn) && descriptor_is_line(kStdOut)) {
      ks.line = make_fd_line(kStdIn, kStdOut,
                             "standard input and output (" + which + " is not a socket)");
      return;
    }
    const std::string error = k.drop.format + ": comm type 2 names handle " +
                              std::to_string(handle) +
                              ", which is not a socket, and standard input and output are no "
                              "caller's line";
    std::fprintf(stderr, "%s: %s\n", k.program_name.c_str(), error.c_str());
    log_event(error);
    log_event("Errorlevel " + std::to_string(kExitNoDropFile));
    log_close();
    std::exit(kExitNoDropFile);
  }
  ks.line = make_fd_line(kStdIn, kStdOut, k.remote ? "standard input and output" : "local console");
}

}  // namespace

bool kit_read_config(const std::string& path, KitConfig& out) {
  return read_kit_config(path, out);
}

void kit_write_log(std::string_view event) {
  log_write(event);
}

void kit_init() {
  KitControl& k = kit_control;
  install_stop_handlers();
  if (k.config_file_hook) {
    // An empty name is a path that did not fit: the file cannot be reached.
    if (k.config_file_name.empty() || !k.config_file_hook(k.config_file_name, k.config)) {
      std::fprintf(stderr, "%s: %s\n", k.program_name.c_str(),
                   "Unable to access configuration file.");
      std::exit(0);
    }
    if (k.config.local_mode) k.force_local = true;
    k.disable_bits |= k.config.disable_bits;
    if (k.config.node >= 0) k.node = k.config.node;
    if (k.config.inactivity_timeout != 0) k.inactivity_timeout = k.config.inactivity_timeout;
    if (!k.config.door_dir.empty()) {
      // The reader has already taken off a trailing separator.
      if (!change_dir(k.config.door_dir)) {
        // The door's files are found through its own directory; a bad DoorDir is not fatal.
      }
    }
  }
  if (!k.force_local && !(k.disable_bits & kDisableDropFile)) {
    std::string error;
    if (!read_drop_file(k.config, k.node >= 0 ? k.node : 1, k.drop, error)) {
      std::fprintf(stderr, "%s: %s\n", k.program_name.c_str(), error.c_str());
      std::exit(kExitNoDropFile);
    }
    k.user_name = first_chars(text_before_nul(k.drop.user_name), 35);
    k.user_time_limit = static_cast<int16_t>(k.drop.time_left_minutes);
    k.ansi = k.drop.ansi;
    k.avatar = k.drop.avatar;
    k.rip = k.drop.rip;
    k.remote = !k.drop.local;
  }
  // The configuration's names override the custom drop file's (they are applied
  // after the whole file); an ordinary drop file, read after the configuration,
  // keeps its own and only takes them where it has none.
  const bool custom = k.config.custom_drop_found;
  if (!k.config.sysop_name.empty() && (custom || k.drop.sysop_name.empty()))
    k.drop.sysop_name = k.config.sysop_name;
  if (!k.config.system_name.empty() && (custom || k.drop.system_name.empty()))
    k.drop.system_name = k.config.system_name;

  if (k.log_file_hook && !k.config.disable_logging) log_open(k.config.log_file_name);
  choose_line();
  if (ks.line->is_terminal()) enter_local_raw_mode();
  if (!k.remote && ks.line->is_terminal()) {
    ks.sysop_keys = true;
    ks.inband.watch_sysop_keys(true);
    start_status_line();
  }
  ks.start_ms = ks.last_key_ms = ks.wait_start_ms = ks.output_moved_ms = now_ms();
  ks.started = true;
  shared_set_poll(kit_poll);
  log_event("Start: user " + k.user_name + (k.remote ? ", remote" : ", local") + ", node " +
            std::to_string(k.remote ? k.drop.node : 0));
  if (!k.drop.format.empty()) log_event("Drop file: " + k.drop.format + " (" + k.drop.path + ")");
  log_event("Caller's line: " + ks.line->describe());
}

void kit_detect(int /*flags*/) {
  KitControl& k = kit_control;
  if (!k.remote) {
    k.ansi = true;
    const char* forced = std::getenv("KIT_CHARSET");
    if (forced && lower_ascii(forced) == "cp437")
      k.utf8 = false;
    else if (forced && lower_ascii(forced) == "utf8")
      k.utf8 = true;
    else
      k.utf8 = ks.line && ks.line->is_terminal() && local_terminal_utf8();
  } else if (ks.line) {
    k.utf8 = k.config.utf8;
    // Without a word from the configuration the terminal is asked whether it
    // decodes UTF-8; an AVATAR caller (from the drop file) keeps CP437.
    const bool ask_utf8 = !k.config.utf8_given && !k.avatar;
    const bool ask_ansi = !k.ansi, ask_rip = !k.rip, ask_cursor = ask_ansi || ask_utf8;
    if (ask_cursor || ask_rip) {
      kit_flush_input();
      // The RIP query goes first: a terminal answers in order, so once the
      // cursor report is in, a RIP answer would have come before it. The CR,
      // blanks and CR wipe what a dumb terminal prints of each query. ESC [ !
      // has no final byte for a VT-style parser, which would swallow the
      // blanks that follow and the next letter; the next ESC ends it: the
      // cursor query's when it follows at once, else an attribute reset,
      // harmless before the door's first colour.
      //
      // The cursor query after a three-byte UTF-8 character (U+FF61, half
      // width, none of its bytes a C1 control for an 8-bit terminal) from the
      // first column: a terminal that decodes UTF-8 reports column 2, one that
      // shows a byte a cell column 4.
      std::string query;
      if (ask_rip) query += ask_cursor && !ask_utf8 ? "\r\x1b[!\r   \r" : "\r\x1b[!\x1b[0m\r   \r";
      if (ask_utf8)
        query += std::string("\r") + kUtf8Probe + "\x1b[6n\r      \r";
      else if (ask_ansi)
        query += "\x1b[6n\r    \r";
      ks.out += query;
      send_raw();  // as it is: UTF-8 output is only chosen below
      const int64_t start = now_ms();
      ks.inband.watch_answers(start + kKitLateAnswerMs);
      const int cpr0 = ks.inband.cursor_reports, rip0 = ks.inband.rip_answers;
      const int64_t deadline = start + kKitDetectWaitMs;
      for (;;) {
        const bool cpr = ks.inband.cursor_reports > cpr0, rip = ks.inband.rip_answers > rip0;
        if (ask_cursor ? cpr : rip) break;
        const int64_t now = now_ms();
        if (now >= deadline && !(ks.inband.holding() && now < deadline + kAnswerGraceMs)) break;
        watch(false);
        const int64_t left = (now < deadline ? deadline : deadline + kAnswerGraceMs) - now;
        read_line_input(static_cast<int>(left > 50 ? 50 : left));
      }
      const bool cpr = ks.inband.cursor_reports > cpr0;
      if (cpr) k.ansi = true;
      if (ks.inband.rip_answers > rip0) k.rip = true;
      if (ask_utf8) {
        // Column 3: a terminal that draws the character two cells wide.
        const int column = ks.inband.last_report_column;
        k.utf8 = cpr && (column == 2 || column == 3);
      }
      kit_flush_input();
    }
  }
  if (k.utf8 && !k.ansi) k.utf8 = false;  // AVATAR's binary codes cannot carry UTF-8
  k.term = k.utf8 ? TermMode::ansi
                  : (k.avatar ? TermMode::avatar : (k.ansi ? TermMode::ansi : TermMode::plain));
  ks.attr.current = -1;
  ks.wanted_attr = -1;
  log_event(std::string("Terminal: ") +
            (k.term == TermMode::avatar ? "AVATAR"
             : k.term == TermMode::ansi ? "ANSI"
                                        : "plain") +
            (k.rip ? ", RIP" : "") + (k.utf8 ? ", UTF-8" : ", CP437"));
}

void kit_exit(int errorlevel, bool /*end_call*/) {
  if (!ks.exiting) {
    ks.exiting = true;
    clear_status();
    send_raw();
    // What is still queued goes out unless the caller is gone: as long as
    // the line keeps taking it, however slowly. A line that stands still
    // gets a shorter grace here than in play: the run is over.
    if (ks.line && errorlevel != kExitCarrierLost && errorlevel != kExitTerminated) {
      const int64_t grace = std::min<int64_t>(stall_limit_ms(), kExitStallMs);
      int64_t seen = ks.line->taken(), moved = now_ms();
      while (ks.line->pending() > 0 && !kit_stop_request) {
        if (!ks.line->send_pending(kKeyWaitSliceMs)) break;
        const int64_t now = now_ms();
        if (ks.line->taken() != seen) {
          seen = ks.line->taken();
          moved = now;
        } else if (now - moved >= grace) {
          break;
        }
      }
    }
    if (kit_control.remote && !kit_control.drop.format.empty()) {
      const int64_t left = time_left_ms();
      write_back_drop_file(kit_control.drop, left > 0 ? static_cast<int>(left / 60000) : 0);
    }
    log_event("Errorlevel " + std::to_string(errorlevel));
    log_event("Program is exiting...");
    log_close();
    ks.line.reset();  // an owned descriptor is closed here, never shut down
    restore_local_terminal();
  }
  std::exit(errorlevel);
}

void kit_printf(const char* format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  std::string text;
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(n));
  } else {
    text.resize(static_cast<std::size_t>(n) + 1);
    va_start(ap, format);
    std::vsnprintf(text.data(), text.size(), format, ap);
    va_end(ap);
    text.resize(static_cast<std::size_t>(n));
  }
  const char d = kit_control.colour_delimiter;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find(d, i);
    if (open == std::string::npos) {
      show_bytes(std::string_view(text).substr(i));
      break;
    }
    std::size_t close = text.find(d, open + 1);
    int colour = close == std::string::npos
                     ? -1
                     : colour_words(std::string_view(text).substr(open + 1, close - open - 1));
    if (colour < 0) {
      // Not a colour: the delimiter is shown like any other character.
      show_bytes(std::string_view(text).substr(i, open + 1 - i));
      i = open + 1;
      continue;
    }
    show_bytes(std::string_view(text).substr(i, open - i));
    kit_attribute(colour);
    i = close + 1;
  }
}

void kit_show(std::string_view text) {
  show_bytes(text);
}

void kit_putch(char c) {
  show_bytes(std::string_view(&c, 1));
}

void kit_repeat(char c, int count) {
  if (count <= 0) return;
  if (needs_attribute(c)) send_attribute();
  for (int i = 0; i < count; ++i) track_column(c);
  std::string bytes;
  if (static_cast<unsigned char>(c) < 32)
    bytes.assign(static_cast<std::size_t>(count), c);
  else
    encode_repeat(kit_control.term, c, count, bytes);
  emit(bytes);
}

void kit_colour(int foreground, int background) {
  kit_attribute((foreground & 0x0F) + 16 * background);
}

void kit_attribute(int attribute) {
  ++ks.stats.attribute_calls;
  std::string full;
  encode_attribute_full(attribute, full);
  ks.stats.naive_attribute_bytes += static_cast<int64_t>(full.size());
  std::string eager;
  encode_attribute(TermMode::ansi, ks.eager_attr, attribute, eager);
  ks.stats.eager_attribute_bytes += static_cast<int64_t>(eager.size());
  if (kit_control.term == TermMode::plain) return;
  ks.wanted_attr = attribute & 0xFF;
}

namespace {

// The next key of any kind: a byte value or a named key (keys.h).
int next_key(bool wait) {
  send_raw();
  if (wait) ks.wait_start_ms = now_ms();
  for (;;) {
    watch(true);
    // Whatever the caller has sent comes into the bounded queue first, so
    // that a flood is cut at the queue rather than waiting in the system.
    for (int i = 0; i < kMaxReadsAtOnce && read_line_input(0) > 0; ++i) {
    }
    if (!ks.keys.empty()) {
      const int key = ks.keys.front();
      ks.keys.pop_front();
      return key;
    }
    if (!wait) {
      // Everything that is there already, so that a folded LF or an answer
      // in front of a key does not hide the key.
      while (ks.keys.empty() && read_line_input(0) > 0) {
      }
      // An Esc is only a key once its wait is over: a caller that does not
      // wait finds it at a later call.
      if (ks.keys.empty()) return 0;
      continue;
    }
    send_raw();  // a warning may have been queued
    read_line_input(kKeyWaitSliceMs);
  }
}

}  // namespace

int kit_getkey(bool wait) {
  // Cursor, editing and function keys mean nothing to the door's menus: they
  // are taken from the caller's line and dropped.
  for (;;) {
    const int key = next_key(wait);
    if (!is_named_key(key)) return key;
  }
}

void kit_input_line(std::string& out, int max_len, uint8_t lowest, uint8_t highest) {
  out.clear();
  for (;;) {
    const int key = next_key(true);
    if (key == '\r' || key == '\n') break;
    // Left erases like Backspace: the echo has no cursor to move within the
    // line. The other named keys are ignored.
    if (key == '\b' || key == 127 || key == kKeyLeft) {
      if (!out.empty()) {
        out.pop_back();
        show_bytes("\b \b");
      }
      continue;
    }
    if (is_named_key(key)) continue;
    if (key >= lowest && key <= highest && static_cast<int>(out.size()) < max_len) {
      out.push_back(static_cast<char>(key));
      kit_putch(static_cast<char>(key));
    }
  }
  show_bytes("\n\r");
  send_raw();
}

void kit_flush_input() {
  drain_line();
  ks.keys.clear();
}

void kit_clear_eol() {
  if (needs_attribute(' ')) send_attribute();
  std::string bytes;
  encode_clear_eol(kit_control.term, ks.column, bytes);
  emit(bytes);
}

void kit_poll() {
  if (!ks.started) {
    the_clock().sleep_ms(1);
    return;
  }
  send_raw();
  watch(false);
  read_line_input(kKitPollWaitMs);
}

void kit_sleep(int ms) {
  send_raw();
  const int64_t until = now_ms() + ms;
  for (;;) {
    watch(false);
    const int64_t left = until - now_ms();
    if (left <= 0) break;
    send_raw();
    read_line_input(static_cast<int>(left > kKeyWaitSliceMs ? kKeyWaitSliceMs : left));
  }
}

void kit_flush_output() {
  send_raw();
}

Line* kit_line() {
  return ks.line.get();
}

const KitStats& kit_stats() {
  return ks.stats;
}

void kit_start_for_test(std::unique_ptr<Line> line, TermMode mode) {
  ks.line.reset();
  ks = KitState{};
  kit_stop_request = 0;
  line_stop_requested = 0;
  kit_control = KitControl{};
  kit_control.remote = true;
  kit_control.inactivity_timeout = 0;
  kit_control.term = mode;
  kit_control.ansi = mode == TermMode::ansi;
  kit_control.avatar = mode == TermMode::avatar;
  ks.line = std::move(line);
  ks.started = true;
  ks.start_ms = ks.last_key_ms = ks.wait_start_ms = ks.output_moved_ms = now_ms();
}
