// Key decoding on the caller's line: the escape sequences that terminals send
// for cursor, editing and function keys (CSI ESC [ ... and SS3 ESC O ..., with
// parameters, in the ANSI, VT100, xterm, rxvt and Linux console forms) become
// one key each, so that their bytes never reach the door as typed text. A lone
// Esc is told from the start of a sequence by a short wait: when nothing
// follows it within kEscapeWaitMs it is the Esc key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Keys beyond the byte values 0 to 255.
enum : int {
  kKeyUp = 0x100,
  kKeyDown,
  kKeyRight,
  kKeyLeft,
  kKeyHome,
  kKeyEnd,
  kKeyInsert,
  kKeyDelete,
  kKeyPageUp,
  kKeyPageDown,
  kKeyF1,  // F1 to F12 follow in order
  kKeyF12 = kKeyF1 + 11,
  kKeyOther,  // a whole sequence of a key the kit has no name for
};

inline bool is_named_key(int key) {
  return key >= kKeyUp;
}

// How long an Esc waits for the rest of a sequence. Terminals send a key's
// sequence in one piece; the wait only has to cover a split on the way.
inline constexpr int64_t kEscapeWaitMs = 100;

// Parameter and intermediate bytes kept of one sequence; a longer one is
// still read to its end, but no more of it is kept.
inline constexpr std::size_t kMaxSequenceKept = 16;

class KeyDecoder {
 public:
  // Takes one byte that came at now_ms; appends to `keys` the keys it
  // completes (plain bytes as they are, named keys from the enum above).
  void feed(uint8_t b, int64_t now_ms, std::vector<int>& keys);
  // Ends a sequence that has waited kEscapeWaitMs for its next byte: a lone
  // Esc is the Esc key, a sequence cut off after it is dropped.
  void release(int64_t now_ms, std::vector<int>& keys);
  bool holding() const { return state_ != State::ground; }
  // Milliseconds until release() would end what is held (0: now or nothing held).
  int64_t wait_left(int64_t now_ms) const;

 private:
  enum class State { ground, escape, csi, ss3 };
  void finish_csi(uint8_t final_byte, std::vector<int>& keys);
  void finish_ss3(uint8_t final_byte, std::vector<int>& keys);

  State state_ = State::ground;
  int64_t last_ms_ = 0;  // when the last byte of the held sequence came
  char kept_[kMaxSequenceKept] = {};
  std::size_t kept_len_ = 0;
  bool linux_fkey_ = false;  // ESC [ [ : the Linux console's F1 to F5
};
