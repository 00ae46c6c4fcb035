// Terminal codes for the caller's screen: attribute changes in ANSI (only what
// changed) or AVATAR, clear to end of line and character runs in each mode, and
// CP437 to and from UTF-8 for terminals that decode UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// plain sends no codes at all; avatar is AVT/0 (binary, CP437 only).
enum class TermMode { plain, ansi, avatar };

// The attribute the terminal shows now; -1 when unknown (start, after a clear).
struct AttrState {
  int current = -1;
};

// Appends to `out` the codes that change the screen's attribute to `attr`
// (foreground + 16 * background, bit 7 blink), sending nothing when nothing
// changes. ANSI uses the shortest form that ANSI.SYS understands: only the
// parameters that changed, and a reset (0) only when intensity or blink must
// go off, followed by the whole attribute. Plain terminals get nothing.
void encode_attribute(TermMode mode, AttrState& state, int attr, std::string& out);

// The full ANSI attribute "ESC[0;...m", as a kit that tracks nothing sends it
// at every colour setting (used as the yardstick of the line benchmark).
void encode_attribute_full(int attr, std::string& out);

// Clear to end of line in the mode's form. A plain terminal has no such code:
// it gets blanks from the cursor's `column` over what its row holds (up to
// `row_end`, the column past the rightmost one written on the row; at most
// 80) and as many backspaces, so that the cursor ends where it was.
void encode_clear_eol(TermMode mode, int column, int row_end, std::string& out);

// Appends a run of `count` copies of `c`: AVATAR's ^Y c n for runs longer
// than three, the characters themselves otherwise.
void encode_repeat(TermMode mode, char c, int count, std::string& out);

// Appends text, with AVATAR's repeat code for the runs inside it.
void encode_text(TermMode mode, std::string_view text, std::string& out);

// The Unicode code point of a CP437 byte (0x80 to 0xFF; lower bytes map to themselves).
uint32_t cp437_to_unicode(uint8_t byte);
// The CP437 byte of a code point, or -1 when CP437 has none.
int unicode_to_cp437(uint32_t code_point);
// Translates bytes 0x80 to 0xFF to UTF-8; escape sequences and controls pass unchanged.
std::string cp437_to_utf8(std::string_view bytes);

// Decodes UTF-8 input one byte at a time, so that a character split across
// reads is still one key. Bytes that are no part of a valid sequence are taken
// as CP437 bytes as they are.
struct Utf8Decoder {
  uint32_t code = 0;
  int more = 0;         // continuation bytes still expected
  std::string pending;  // the bytes of the character being decoded
  // Appends to `keys` the CP437 keys that byte `b` completes ('?' for a
  // character that CP437 lacks).
  void feed(uint8_t b, std::string& keys);
};
