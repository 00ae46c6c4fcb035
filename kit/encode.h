// Terminal codes for the caller's screen: attribute changes in ANSI (only what
// changed) or none at all for a plain terminal, and CP437 to UTF-8 for a
// terminal that decodes UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TermMode { plain, ansi, avatar };

// The attribute the terminal shows now; -1 when unknown (start, after a clear).
struct AttrState {
  int current = -1;
};

// Appends to `out` the codes that change the screen's attribute to `attr`
// (foreground + 16 * background, bit 7 blink), sending nothing when nothing
// changes. Plain terminals get nothing.
void encode_attribute(TermMode mode, AttrState& state, int attr, std::string& out);

// Clear to end of line in the mode's form.
void encode_clear_eol(TermMode mode, int column, std::string& out);

// Appends a run of `count` copies of `c`.
void encode_repeat(TermMode mode, char c, int count, std::string& out);

// The Unicode code point of a CP437 byte (0x80 to 0xFF; lower bytes map to themselves).
uint32_t cp437_to_unicode(uint8_t byte);
// The CP437 byte of a code point, or -1 when CP437 has none.
int unicode_to_cp437(uint32_t code_point);
// Translates bytes 0x80 to 0xFF to UTF-8; escape sequences and controls pass unchanged.
std::string cp437_to_utf8(std::string_view bytes);
