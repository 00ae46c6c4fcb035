// The local console, the part every system shares: keys as a DOS console gives
// them (escape sequences read as DOS extended keys), buffered output, pauses.
// The system's part (raw mode, reading a byte with a time limit, writing) is
// in console_posix.cc and console_win32.cc.
#include "platform/console.h"

#include <vector>

#include "platform/clock.h"

// ---- the part every console shares

int Console::get_key() {
  flush();
  int key = next_key();
  scan_code_next_ = key == 0;
  return key;
}

int Console::get_key_echo() {
  const bool is_scan_code = scan_code_next_;
  int key = get_key();
  if (key > 0 && !is_scan_code) {
    const char c = static_cast<char>(key);
    write(std::string_view(&c, 1));
  }
  return key;
}

void Console::pause(int ms) {
  flush();
  wait_ms(ms);
}

// ---- keys sent as escape sequences

namespace {

// Scan codes of the keys a terminal sends as escape sequences: plain and with Ctrl.
enum NamedKey {
  k_up,
  k_down,
  k_right,
  k_left,
  k_home,
  k_end,
  k_ins,
  k_del,
  k_pgup,
  k_pgdn,
  k_none
};
constexpr int kPlainScan[] = {0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F, 0x52, 0x53, 0x49, 0x51};
constexpr int kCtrlScan[] = {0x8D, 0x91, 0x74, 0x73, 0x77, 0x75, 0x92, 0x93, 0x84, 0x76};

NamedKey key_of_final(int final_byte) {
  switch (final_byte) {
    case 'A':
      return k_up;
    case 'B':
      return k_down;
    case 'C':
      return k_right;
    case 'D':
      return k_left;
    case 'H':
      return k_home;
    case 'F':
      return k_end;
    default:
      return k_none;
  }
}

NamedKey key_of_tilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return k_home;
    case 2:
      return k_ins;
    case 3:
      return k_del;
    case 4:
    case 8:
      return k_end;
    case 5:
      return k_pgup;
    case 6:
      return k_pgdn;
    default:
      return k_none;
  }
}

}  // namespace

// ---- the terminal console

TerminalConsole::TerminalConsole(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

TerminalConsole::~TerminalConsole() {
  flush();
  leave_raw_mode();
}

void TerminalConsole::write(std::string_view bytes) {
  out_.append(bytes);
}

void TerminalConsole::clear_screen() {
  write(kClearScreen);
}

void TerminalConsole::wait_ms(int ms) {
  if (pauses_on_) the_clock().sleep_ms(ms);
}

int TerminalConsole::byte_or_pushed(int timeout_ms) {
  if (!pushed_.empty()) {
    int b = pushed_.front();
    pushed_.pop_front();
    return b;
  }
  return read_byte(timeout_ms);
}

void TerminalConsole::push_extended(int scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

// Reads what follows an Esc. A sequence of a known key becomes its extended
// key; an unknown sequence is dropped whole, so that its bytes do not turn up
// as typed text; an Esc with nothing recognisable after it is the Esc key.
void TerminalConsole::decode_escape() {
  int b = byte_or_pushed(escape_wait_ms_);
  if (b != '[' && b != 'O') {
    keys_.push_back(27);
    if (b >= 0) pushed_.push_front(b);
    return;
  }
  if (b == 'O') {  // SS3: application-mode cursor keys and the rxvt Ctrl arrows
    int f = byte_or_pushed(escape_wait_ms_);
    if (f < 0) {
      keys_.push_back(27);
      pushed_.push_front('O');
      return;
    }
    if (f == 'd') return push_extended(kCtrlScan[k_left]);
    if (f == 'c') return push_extended(kCtrlScan[k_right]);
    NamedKey k = key_of_final(f);
    if (k != k_none) push_extended(kPlainScan[k]);
    return;
  }
  // CSI: parameters, intermediates, one final byte.
  std::vector<int> params(1, 0);
  int f = byte_or_pushed(escape_wait_ms_);
  if (f < 0) {
    keys_.push_back(27);
    pushed_.push_front('[');
    return;
  }
  if (f == '[') {  // the Linux console's function keys: ESC [ [ A and the like
    byte_or_pushed(escape_wait_ms_);
    return;
  }
  while (f >= 0x20 && f <= 0x3F) {
    if (f >= '0' && f <= '9') {
      params.back() = params.back() * 10 + (f - '0');
      if (params.back() > 9999) params.back() = 9999;
    } else if (f == ';') {
      params.push_back(0);
    }
    f = byte_or_pushed(escape_wait_ms_);
  }
  if (f < 0x40 || f > 0x7E) {  // broken off: drop what came, keep a byte that is no part of it
    if (f >= 0) pushed_.push_front(f);
    return;
  }
  NamedKey k = k_none;
  int modifier = params.size() > 1 ? params[1] : 1;
  bool ctrl_rxvt = false;
  if (f == '~' || f == '^') {
    k = key_of_tilde(params[0]);
    ctrl_rxvt = f == '^';
  } else {
    k = key_of_final(f);
  }
  if (k == k_none) return;
  const bool ctrl = ctrl_rxvt || (modifier >= 1 && ((modifier - 1) & 4) != 0);
  push_extended(ctrl ? kCtrlScan[k] : kPlainScan[k]);
}

int TerminalConsole::next_key() {
  while (keys_.empty()) {
    int b = byte_or_pushed(-1);
    if (b == kEndOfInput) return kEndOfInput;
    const bool was_after_cr = after_cr_;
    after_cr_ = b == '\r';
    switch (b) {
      case 27:
        decode_escape();
        break;
      case 127:
      case 8:
        keys_.push_back(8);
        break;
      case '\r':
        keys_.push_back(13);
        break;
      case '\n':
        if (!was_after_cr) keys_.push_back(13);
        break;
      case 0:
        push_extended(0x03);
        break;  // Ctrl+@, as the DOS keyboard gives it
      default:
        keys_.push_back(b);
        break;
    }
  }
  int key = keys_.front();
  keys_.pop_front();
  return key;
}
