// Escape sequences of the caller's keys; see keys.h.
#include "kit/keys.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

bool parameter_byte(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool intermediate_byte(uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool final_byte(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// The key of a cursor-style final byte (the same in CSI and SS3 forms), or 0.
int key_of_final(uint8_t f) {
  switch (f) {
    case 'A':
    case 'a':  // rxvt: with Shift or Ctrl
      return kKeyUp;
    case 'B':
    case 'b':
      return kKeyDown;
    case 'C':
    case 'c':
      return kKeyRight;
    case 'D':
    case 'd':
      return kKeyLeft;
    case 'H':
      return kKeyHome;
    case 'F':
      return kKeyEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return kKeyF1 + (f - 'P');
  }
  return 0;
}

// The key of the VT220 form ESC [ n ~ (rxvt ends it with $, ^ or @ instead).
int key_of_number(int n) {
  switch (n) {
    case 1:
    case 7:
      return kKeyHome;
    case 2:
      return kKeyInsert;
    case 3:
      return kKeyDelete;
    case 4:
    case 8:
      return kKeyEnd;
    case 5:
      return kKeyPageUp;
    case 6:
      return kKeyPageDown;
  }
  if (n >= 11 && n <= 15) return kKeyF1 + (n - 11);
  if (n >= 17 && n <= 21) return kKeyF1 + 5 + (n - 17);
  if (n == 23 || n == 24) return kKeyF1 + 10 + (n - 23);
  return kKeyOther;
}

}  // namespace

void KeyDecoder::feed(uint8_t b, int64_t now_ms, std::vector<int>& keys) {
  last_ms_ = now_ms;
  switch (state_) {
    case State::ground:
      if (b == kEsc) {
        state_ = State::escape;
        kept_len_ = 0;
        linux_fkey_ = false;
      } else {
        keys.push_back(b);
      }
      return;
    case State::escape:
      if (b == '[') {
        state_ = State::csi;
      } else if (b == 'O') {
        state_ = State::ss3;
      } else {
        // Esc and then something that starts no sequence: the Esc key, and
        // this byte read afresh (a second Esc may start a sequence itself).
        keys.push_back(kEsc);
        state_ = State::ground;
        feed(b, now_ms, keys);
      }
      return;
    case State::csi:
      if (kept_len_ == 0 && !linux_fkey_ && b == '[') {
        linux_fkey_ = true;
        return;
      }
      if (linux_fkey_) {  // ESC [ [ A to ESC [ [ E
        state_ = State::ground;
        keys.push_back(b >= 'A' && b <= 'E' ? kKeyF1 + (b - 'A') : kKeyOther);
        return;
      }
      if (b == '$' && kept_len_ > 0) {  // rxvt's shifted editing keys end in $
        state_ = State::ground;
        finish_csi('~', keys);
        return;
      }
      if (parameter_byte(b) || intermediate_byte(b)) {
        if (kept_len_ < kMaxSequenceKept) kept_[kept_len_++] = static_cast<char>(b);
        return;
      }
      state_ = State::ground;
      if (final_byte(b)) {
        finish_csi(b, keys);
        return;
      }
      // A byte that cannot be inside a sequence breaks it off: what came of
      // the sequence is dropped, the byte is read afresh.
      feed(b, now_ms, keys);
      return;
    case State::ss3:
      if (parameter_byte(b)) {  // old xterm modifiers: ESC O 2 P
        if (kept_len_ < kMaxSequenceKept) kept_[kept_len_++] = static_cast<char>(b);
        return;
      }
      state_ = State::ground;
      if (final_byte(b)) {
        finish_ss3(b, keys);
        return;
      }
      feed(b, now_ms, keys);
      return;
  }
}

void KeyDecoder::finish_csi(uint8_t f, std::vector<int>& keys) {
  // Private forms (ESC [ ? ..., ESC [ < ... and the like) and any with
  // intermediate bytes are no keys of ours.
  for (std::size_t i = 0; i < kept_len_; ++i) {
    const char c = kept_[i];
    if (!(c >= '0' && c <= '9') && c != ';') {
      keys.push_back(kKeyOther);
      return;
    }
  }
  int first = 0;
  bool have_first = false;
  for (std::size_t i = 0; i < kept_len_ && kept_[i] != ';'; ++i) {
    if (first < 1000) first = first * 10 + (kept_[i] - '0');
    have_first = true;
  }
  if (f == '~' || f == '^' || f == '@') {
    keys.push_back(have_first ? key_of_number(first) : kKeyOther);
    return;
  }
  // ESC [ A and ESC [ 1 ; 5 A alike: the modifiers do not change the key.
  const int key = key_of_final(f);
  keys.push_back(key != 0 && (!have_first || first == 1) ? key : kKeyOther);
}

void KeyDecoder::finish_ss3(uint8_t f, std::vector<int>& keys) {
  const int key = key_of_final(f);
  keys.push_back(key != 0 ? key : kKeyOther);
}

void KeyDecoder::release(int64_t now_ms, std::vector<int>& keys) {
  if (state_ == State::ground || now_ms - last_ms_ < kEscapeWaitMs) return;
  if (state_ == State::escape) keys.push_back(kEsc);
  state_ = State::ground;
}

int64_t KeyDecoder::wait_left(int64_t now_ms) const {
  if (state_ == State::ground) return 0;
  const int64_t left = last_ms_ + kEscapeWaitMs - now_ms;
  return left > 0 ? left : 0;
}
