// The door kit's core: start, the caller's line, output, keys and the watching
// of line, time and inactivity; see kit.h.
#include "kit/kit.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "common/text.h"
#include "kit/log.h"
#include "platform/clock.h"
#include "platform/shared_open.h"

KitControl kit_control;

namespace {

struct KitState {
  bool started = false;
  std::unique_ptr<Line> line;
  std::string out;            // output not yet sent
  AttrState attr;
  int column = 0;             // for the plain clear-to-end-of-line
  std::deque<int> keys;       // keys read but not yet taken
  bool last_was_cr = false;   // a LF or NUL right after a CR belongs to it
  uint32_t utf8_code = 0;     // a UTF-8 character being decoded
  int utf8_more = 0;
  int64_t start_ms = 0;
  int64_t last_key_ms = 0;
  int time_warned = 0;        // minutes left at the last time warning
  bool idle_warned = false;
  bool exiting = false;
};

KitState ks;
volatile sig_atomic_t signal_seen = 0;

// The local terminal's settings, put back on every way out.
struct TerminalModes {
  bool saved = false;
  termios original{};
} terminal_modes;

void restore_terminal() {
  if (terminal_modes.saved) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal_modes.original);
    terminal_modes.saved = false;
  }
}

void enter_raw_mode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal_modes.original) != 0) return;
  termios raw = terminal_modes.original;
  raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
    terminal_modes.saved = true;
    std::atexit(restore_terminal);
  }
}

void on_signal(int sig) {
  signal_seen = sig;
}

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a dead line shows as a write error instead
}

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      std::string s = upper_ascii(v);
      return s.find("UTF-8") != std::string::npos || s.find("UTF8") != std::string::npos;
    }
  }
  return false;
}

void log_event(std::string_view event) {
  if (kit_control.log_file_hook) kit_control.log_file_hook(event);
}

void send_raw() {
  if (ks.out.empty() || !ks.line) return;
  std::string bytes;
  if (kit_control.utf8 && kit_control.term != TermMode::avatar) {
    bytes = cp437_to_utf8(ks.out);
  } else {
    bytes.swap(ks.out);
  }
  ks.out.clear();
  if (!ks.line->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    if (!ks.exiting) {
      log_event("Carrier lost (the line could not be written)");
      kit_exit(kExitCarrierLost, false);
    }
  }
}

void emit(std::string_view bytes) {
  ks.out.append(bytes);
  if (ks.out.size() >= 4096) send_raw();
}

void track_column(char c) {
  if (c == '\r') ks.column = 0;
  else if (c == '\b') { if (ks.column > 0) --ks.column; }
  else if (static_cast<unsigned char>(c) >= 32) ++ks.column;
}

void show_bytes(std::string_view text) {
  for (char c : text) track_column(c);
  emit(text);
}

void take_byte(uint8_t b) {
  if (kit_control.utf8) {
    if (ks.utf8_more > 0 && (b & 0xC0) == 0x80) {
      ks.utf8_code = (ks.utf8_code << 6) | (b & 0x3F);
      if (--ks.utf8_more > 0) return;
      int cp = unicode_to_cp437(ks.utf8_code);
      ks.keys.push_back(cp < 0 ? '?' : cp);
      ks.last_was_cr = false;
      return;
    }
    ks.utf8_more = 0;
    if (b >= 0xC0 && b < 0xF8) {
      ks.utf8_more = b >= 0xF0 ? 3 : (b >= 0xE0 ? 2 : 1);
      ks.utf8_code = b & (0x3F >> ks.utf8_more);
      return;
    }
  }
  if ((b == '\n' || b == 0) && ks.last_was_cr) {
    ks.last_was_cr = false;  // CR LF and CR NUL are one Enter
    return;
  }
  ks.last_was_cr = b == '\r';
  ks.keys.push_back(b);
}

// Ends the run when the caller's time or patience is used up, or a signal came.
void watch() {
  if (ks.exiting) return;
  if (signal_seen) {
    int sig = signal_seen;
    log_event(sig == SIGHUP ? "Hang-up signal received" : "Terminated by a signal");
    kit_exit(sig == SIGHUP ? kExitCarrierLost : kExitTerminated, false);
  }
  const int64_t now = the_clock().millis();
  if (kit_control.user_time_limit > 0) {
    const int64_t left_ms = static_cast<int64_t>(kit_control.user_time_limit) * 60000 -
                            (now - ks.start_ms);
    const int left_min = static_cast<int>((left_ms + 59999) / 60000);
    if (left_ms <= 0) {
      emit("\n\rSorry, your time is up.\n\r");
      log_event("User's time limit expired");
      kit_exit(kExitTimeUsed, false);
    }
    if (left_min <= 3 && left_min != ks.time_warned) {
      ks.time_warned = left_min;
      char text[80];
      std::snprintf(text, sizeof text, "\n\r%d minute%s left!\n\r", left_min,
                    left_min == 1 ? "" : "s");
      emit(text);
      send_raw();
    }
  }
  if (kit_control.inactivity_timeout > 0) {
    const int64_t idle = now - ks.last_key_ms;
    const int64_t limit = static_cast<int64_t>(kit_control.inactivity_timeout) * 1000;
    if (idle >= limit) {
      emit("\n\rInactivity timeout: the door is closing.\n\r");
      log_event("Inactivity timeout");
      kit_exit(kExitInactivity, false);
    }
    const int64_t warn_at = limit > 10000 ? limit - 10000 : limit / 2;
    if (idle >= warn_at && !ks.idle_warned) {
      ks.idle_warned = true;
      emit("\n\rAre you still there? Press a key.\n\r");
      send_raw();
    }
  }
}

// Reads what the line has within timeout_ms into the key queue.
void read_line_input(int timeout_ms) {
  if (!ks.line) return;
  uint8_t buf[256];
  int got = ks.line->read(buf, sizeof buf, timeout_ms);
  if (got < 0) {
    log_event("Carrier lost");
    kit_exit(kExitCarrierLost, false);
  }
  for (int i = 0; i < got; ++i) take_byte(buf[i]);
}

void key_taken() {
  ks.last_key_ms = the_clock().millis();
  ks.idle_warned = false;
}

std::string lower_word(std::string_view w) {
  std::string s(w);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Parses inline colour words; gives -1 when the text names no colour.
int parse_colour_words(std::string_view text) {
  static const char* names[] = {"black", "blue", "green", "cyan", "red", "magenta", "yellow",
                                "white", "brown", "grey"};
  static const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 7};
  int fg = -1, bg = -1, extra = 0;
  bool any = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j == i) break;
    std::string w = lower_word(text.substr(i, j - i));
    i = j;
    if (w == "bright") { extra |= 8; any = true; continue; }
    if (w == "flashing") { extra |= 128; any = true; continue; }
    if (w == "on") continue;
    bool known = false;
    for (int k = 0; k < 10; ++k) {
      if (w == names[k]) {
        known = any = true;
        if (fg < 0) fg = values[k];
        else if (bg < 0) bg = values[k];
      }
    }
    if (!known) return -1;
  }
  if (!any) return -1;
  return ((fg < 0 ? 7 : fg) | ((bg < 0 ? 0 : bg) << 4)) | extra;
}

}  // namespace

bool kit_read_config(const std::string& path, KitConfig& out) { return read_kit_config(path, out); }

void kit_write_log(std::string_view event) { log_write(event); }

void kit_init() {
  KitControl& k = kit_control;
  install_signals();
  if (k.config_file_hook && !k.config_file_name.empty()) {
    if (!k.config_file_hook(k.config_file_name, k.config)) {
      std::fprintf(stderr, "%s: %s\n", k.program_name.c_str(), "Unable to access configuration file.");
      std::exit(0);
    }
    if (k.config.local_mode) k.force_local = true;
    if (k.config.inactivity_timeout != 0) k.inactivity_timeout = k.config.inactivity_timeout;
    if (!k.config.door_dir.empty()) {
      std::string d = k.config.door_dir;
      if (d.size() > 1 && (d.back() == '\\' || d.back() == '/') && d[d.size() - 2] != ':') d.pop_back();
      if (chdir(d.c_str()) != 0) {
        // The door's files are found through its own directory; a bad DoorDir is not fatal.
      }
    }
  }
  if (!k.force_local && !(k.disable_bits & kDisableDropFile)) {
    std::string error;
    if (!read_drop_file(k.config, k.config.node, k.drop, error)) {
      std::fprintf(stderr, "%s: %s\n", k.program_name.c_str(), error.c_str());
      std::exit(kExitNoDropFile);
    }
    k.user_name = first_chars(k.drop.user_name, 35);
    k.user_time_limit = static_cast<int16_t>(k.drop.time_left_minutes);
    k.ansi = k.drop.ansi;
    k.avatar = k.drop.avatar;
    k.rip = k.drop.rip;
    k.remote = !k.drop.local;
  }
  if (!k.config.sysop_name.empty()) k.drop.sysop_name = k.config.sysop_name;
  if (!k.config.system_name.empty()) k.drop.system_name = k.config.system_name;

  ks.line = make_fd_line(STDIN_FILENO, STDOUT_FILENO, "standard input and output");
  if (!k.remote && ks.line->is_terminal()) enter_raw_mode();
  if (k.log_file_hook && !k.config.disable_logging) log_open(k.config.log_file_name);
  ks.start_ms = ks.last_key_ms = the_clock().millis();
  ks.started = true;
  shared_set_poll(kit_poll);
  log_event("Start: user " + k.user_name + (k.remote ? ", remote" : ", local") + ", line " +
            ks.line->describe());
}

void kit_detect(int /*flags*/) {
  KitControl& k = kit_control;
  if (!k.remote) {
    k.ansi = true;
    const char* forced = std::getenv("KIT_CHARSET");
    if (forced && lower_word(forced) == "cp437") k.utf8 = false;
    else if (forced && lower_word(forced) == "utf8") k.utf8 = true;
    else k.utf8 = ks.line && ks.line->is_terminal() && locale_is_utf8();
  } else {
    k.utf8 = k.config.utf8;
    if (!k.ansi && ks.line) {
      kit_flush_input();
      emit("\x1b[6n\r    \r");
      send_raw();
      const int64_t until = the_clock().millis() + 660;
      std::string seen;
      while (the_clock().millis() < until && seen.find("\x1b[") == std::string::npos) {
        read_line_input(20);
        while (!ks.keys.empty()) {
          seen.push_back(static_cast<char>(ks.keys.front()));
          ks.keys.pop_front();
        }
      }
      if (seen.find("\x1b[") != std::string::npos) k.ansi = true;
      kit_flush_input();
    }
  }
  k.term = k.avatar && !k.utf8 ? TermMode::avatar : (k.ansi ? TermMode::ansi : TermMode::plain);
  ks.attr.current = -1;
}

void kit_exit(int errorlevel, bool /*end_call*/) {
  if (!ks.exiting) {
    ks.exiting = true;
    send_raw();
    char text[64];
    std::snprintf(text, sizeof text, "Program is exiting... (errorlevel %d)", errorlevel);
    log_event(text);
    log_close();
    restore_terminal();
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
                     : parse_colour_words(std::string_view(text).substr(open + 1, close - open - 1));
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

void kit_show(std::string_view text) { show_bytes(text); }

void kit_putch(char c) {
  track_column(c);
  emit(std::string_view(&c, 1));
}

void kit_repeat(char c, int count) {
  if (count <= 0) return;
  for (int i = 0; i < count; ++i) track_column(c);
  std::string bytes;
  encode_repeat(kit_control.term, c, count, bytes);
  emit(bytes);
}

void kit_colour(int foreground, int background) {
  kit_attribute((foreground & 0x0F) + 16 * background);
}

void kit_attribute(int attribute) {
  std::string bytes;
  encode_attribute(kit_control.term, ks.attr, attribute, bytes);
  emit(bytes);
}

int kit_getkey(bool wait) {
  send_raw();
  for (;;) {
    watch();
    if (!ks.keys.empty()) {
      int key = ks.keys.front();
      ks.keys.pop_front();
      key_taken();
      return key;
    }
    if (!wait) {
      read_line_input(0);
      if (ks.keys.empty()) return 0;
      continue;
    }
    read_line_input(250);
  }
}

void kit_input_line(std::string& out, int max_len, uint8_t lowest, uint8_t highest) {
  out.clear();
  for (;;) {
    int key = kit_getkey(true);
    if (key == '\r' || key == '\n') break;
    if (key == '\b' || key == 127) {
      if (!out.empty()) {
        out.pop_back();
        show_bytes("\b \b");
      }
      continue;
    }
    if (key >= lowest && key <= highest && static_cast<int>(out.size()) < max_len) {
      out.push_back(static_cast<char>(key));
      kit_putch(static_cast<char>(key));
    }
  }
  show_bytes("\n\r");
  send_raw();
}

void kit_flush_input() {
  ks.keys.clear();
  if (!ks.line) return;
  for (int i = 0; i < 64; ++i) {
    uint8_t buf[256];
    int got = ks.line->read(buf, sizeof buf, 0);
    if (got <= 0) {
      if (got < 0) {
        log_event("Carrier lost");
        kit_exit(kExitCarrierLost, false);
      }
      break;
    }
  }
}

void kit_clear_eol() {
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
  watch();
  read_line_input(2);
}

void kit_sleep(int ms) {
  send_raw();
  const int64_t until = the_clock().millis() + ms;
  for (;;) {
    watch();
    int64_t left = until - the_clock().millis();
    if (left <= 0) break;
    read_line_input(static_cast<int>(left > 250 ? 250 : left));
  }
}

void kit_flush_output() { send_raw(); }

Line* kit_line() { return ks.line.get(); }

void kit_start_for_test(std::unique_ptr<Line> line, TermMode mode) {
  ks.line.reset();
  ks = KitState{};
  kit_control = KitControl{};
  kit_control.remote = true;
  kit_control.inactivity_timeout = 0;
  kit_control.term = mode;
  kit_control.ansi = mode == TermMode::ansi;
  kit_control.avatar = mode == TermMode::avatar;
  ks.line = std::move(line);
  ks.started = true;
  ks.start_ms = ks.last_key_ms = the_clock().millis();
}
