// The door kit's session core: output (encoding, colour on demand, the
// bounded queue and the stalled line), input (the filters, the key decoder,
// UTF-8, Enter folding, type-ahead) and the watching of line, time and
// inactivity; see kit.h. The state is in kit_state.h.
#include "kit/kit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/kit_state.h"
#include "kit/kit_system.h"
#include "platform/clock.h"
#include "platform/shared_open.h"
#include "platform/stop.h"
#include "platform/wake.h"

KitControl kit_control;

namespace kit_detail {

KitState ks;

namespace {

// Output is sent once this much has gathered, and always before any wait.
constexpr std::size_t kOutputChunk = 4096;
// Output queued on the line beyond this makes the door wait for the caller
// to take it (watching all the while), so that what waits for one caller
// stays bounded whatever the caller sends.
constexpr std::size_t kMaxQueuedOutput = 16384;
// How many reads of input one look at the line takes at most.
constexpr int kMaxReadsAtOnce = 1024;

}  // namespace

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
  const bool hang_up = stop_kind() == StopKind::hang_up;
  log_event(hang_up ? "Carrier lost (hang-up signal)" : "Terminated by a signal");
  kit_exit(hang_up ? kExitCarrierLost : kExitTerminated, false);
}

void send_attribute();
void watch(bool key_wait);
int next_duty_ms(bool key_wait);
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
    if (!ks.line->send_pending(next_duty_ms(false))) break;  // a write error is acted on below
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
    if (stop_requested()) end_for_signal();
    log_event("Carrier lost (the line could not be written)");
    kit_exit(kExitCarrierLost, false);
  }
}

void emit(std::string_view bytes) {
  if (bytes.empty()) return;
  ks.out.append(bytes);
  if (stop_requested() && !ks.exiting) end_for_signal();
  if (ks.out.size() >= kOutputChunk) send_raw();
}

// Follows the cursor on a plain terminal, and how far the current row holds
// what the door wrote: a line feed starts a row that holds nothing, a
// carriage return or a backspace only moves back over what stays shown.
void track_column(char c) {
  if (c == '\r') {
    ks.column = 0;
  } else if (c == '\n') {
    ks.row_end = 0;
  } else if (c == '\b') {
    if (ks.column > 0) --ks.column;
  } else if (static_cast<unsigned char>(c) >= 32) {
    ++ks.column;
    if (ks.column > ks.row_end) ks.row_end = ks.column;
  }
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

// --- watching --------------------------------------------------------------

void end_for_time_up() {
  show_bytes("\n\rSorry, your time is up.\n\r");
  log_event("User's time limit expired");
  kit_exit(kExitTimeUsed, false);
}

// Ends the run when a signal came, the caller's time is used up or (in a key
// wait) the caller has been idle for too long; gives the warnings before.
void watch(bool key_wait) {
  if (ks.exiting) return;
  if (stop_requested()) end_for_signal();
  if (local_stop_asked()) stop_for_the_shell();
  if (local_continued()) continue_after_the_shell();
  const int64_t now = now_ms();
  if (output_stalled(now)) end_for_stall();
  if (kit_control.user_time_limit > 0) {
    const int64_t left_ms = time_left_ms();
    const int left_min = static_cast<int>((left_ms + 59999) / 60000);
    if (left_ms <= 0) end_for_time_up();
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
  // A caller still receiving the door's output is not idle: the inactivity
  // clock holds while output waits on the line (a line that takes none of it
  // is a hang-up above) and starts once it has left.
  // A wait ends when the last of the output has left, so a look that finds
  // it gone after one that found it waiting is the moment it left.
  const bool output_waits = ks.line && ks.line->pending() > 0;
  if (output_waits || ks.output_was_waiting) ks.output_left_ms = now;
  ks.output_was_waiting = output_waits;
  if (key_wait && kit_control.inactivity_timeout > 0) {
    const int64_t since = std::max({ks.last_key_ms, ks.wait_start_ms, ks.output_left_ms});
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

// How long the kit may sleep before one of its own duties falls due, from
// the clock: the next time warning or the end of the caller's time, the
// inactivity warning or time-out (in a key wait), a line that has taken no
// output for the stall limit, the status line's next minute. -1: none (only
// the caller, a signal or a wake-up can end the wait). Called right after
// watch(), which has done every duty that was due.
int next_duty_ms(bool key_wait) {
  const int64_t now = now_ms();
  int64_t next = -1;
  auto due_in = [&next](int64_t ms) {
    if (ms < 1) ms = 1;
    if (next < 0 || ms < next) next = ms;
  };
  if (kit_control.user_time_limit > 0) {
    const int64_t left_ms = time_left_ms();
    const int64_t left_min = (left_ms + 59999) / 60000;
    // The minute count changes (a warning, the status line) or the time is up.
    const int64_t warn_from = std::min<int64_t>(left_min - 1, kKitTimeWarnMinutes);
    const int64_t next_mark = ks.status.on ? left_min - 1 : warn_from;
    due_in(left_ms - next_mark * 60000);
  }
  if (ks.status.on && !ks.status.drawn.empty()) due_in(ks.status.drawn_ms + 60000 - now);
  if (ks.line && ks.line->pending() > 0) {
    due_in(ks.output_moved_ms + stall_limit_ms() - now);
  } else if (key_wait && kit_control.inactivity_timeout > 0) {
    const int64_t since = std::max({ks.last_key_ms, ks.wait_start_ms, ks.output_left_ms});
    const int64_t limit = static_cast<int64_t>(kit_control.inactivity_timeout) * 1000;
    const int64_t warn_at = limit > 20000 ? limit - 10000 : limit / 2;
    due_in(since + (ks.idle_warned ? limit : warn_at) - now);
  }
  return next > INT32_MAX ? INT32_MAX : static_cast<int>(next);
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
      // At most the 32767 minutes the limit holds, never wrapping below 0.
      kit_control.user_time_limit =
          static_cast<int16_t>(std::min(kit_control.user_time_limit + 5, 32767));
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
// A wait on the line no longer than the bytes held back allow (an in-band
// sequence, a key sequence not yet whole).
int input_wait_ms(int timeout_ms) {
  if (ks.inband.holding() && (timeout_ms < 0 || timeout_ms > static_cast<int>(kInBandHoldMs)))
    timeout_ms = static_cast<int>(kInBandHoldMs);
  if (ks.key_decoder.holding()) {
    const int left = static_cast<int>(ks.key_decoder.wait_left(now_ms())) + 1;
    if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
  }
  return timeout_ms;
}

int read_line_input(int timeout_ms) {
  if (!ks.line) return 0;
  timeout_ms = input_wait_ms(timeout_ms);
  uint8_t buf[256];
  const int got = ks.line->read(buf, sizeof buf, timeout_ms);
  if (got < 0) {
    if (ks.exiting) return 0;
    if (stop_requested()) end_for_signal();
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
      if (stop_requested()) end_for_signal();
      log_event("Carrier lost (end of input)");
      kit_exit(kExitCarrierLost, false);
    }
    if (got == 0) break;
    take_bytes(buf, got);  // through every filter, so that their state stays right
  }
}

}  // namespace kit_detail

using namespace kit_detail;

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
    read_line_input(next_duty_ms(true));
  }
}

}  // namespace

int kit_getkey(bool wait) {
  // Cursor, editing and function keys mean nothing to the door's menus, but
  // the caller pressed a key: "press a key" ends, a menu shows itself again.
  const int key = next_key(wait);
  return is_named_key(key) ? kKitNamedKey : key;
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
  encode_clear_eol(kit_control.term, ks.column, ks.row_end, bytes);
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
    const int duty = next_duty_ms(false);
    read_line_input(duty >= 0 && duty < left ? duty : static_cast<int>(left));
  }
}

void kit_wait_for_event(int max_ms) {
  if (!ks.started) {
    wake_wait(max_ms);
    return;
  }
  // A wake-up taken by a wait inside the flush or the watching (the wait for
  // room on a slow line) may have been the one this wait is for.
  const unsigned posts = wake_posts();
  send_raw();
  watch(false);
  if (wake_posts() != posts) return;
  const int duty = next_duty_ms(false);
  read_line_input(max_ms < 0 || (duty >= 0 && duty < max_ms) ? duty : max_ms);
}

void kit_wait_watch(WatchSet& set) {
  if (!ks.started) return;
  set.timeout_ms = input_wait_ms(next_duty_ms(false));
  if (!ks.line) return;
  int fd[2];
  short events[2];
  const int count = ks.line->wait_descriptors(fd, events);
  for (int i = 0; i < count; ++i) set.add(fd[i], events[i]);
}

void kit_flush_output() {
  send_raw();
}

const KitStats& kit_stats() {
  return ks.stats;
}
