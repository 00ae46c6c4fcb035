// Attribute codes, runs and character sets for the caller's terminal; see
// encode.h.
#include "kit/encode.h"

namespace {

// PC colour bits (blue, green, red) to the ANSI colour digit.
constexpr int kAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Indexed by byte minus 0x80, so the order is the mapping: byte 0xC9 reads entry 73, U+2554.
// unicode_to_cp437 searches the same table backwards, so a code point listed twice would break the
// round trip.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are the longest form written, enough because no table entry exceeds U+FFFF.
void append_utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void encode_attribute(TermMode mode, AttrState& state, int attr, std::string& out) {
  // Masking keeps attr at 0 to 255, so an unknown state of -1 never counts as unchanged.
  attr &= 0xFF;
  if (mode == TermMode::plain) return;
  if (state.current == attr) return;
  if (mode == TermMode::avatar) {
    // AVATAR carries the whole attribute in one byte, so the previous state does not shape the
    // code.
    out += '\x16';
    out += '\x01';
    out += static_cast<char>(attr);
    state.current = attr;
    return;
  }
  const bool bright = attr & 0x08, blink = attr & 0x80;
  const int fg = attr & 7, bg = (attr >> 4) & 7;
  std::string params;
  auto add = [&params](int v) {
    if (!params.empty()) params += ';';
    params += std::to_string(v);
  };
  const int cur = state.current;
  // The reset also drops the colours, hence both are sent again. From 0x8E to 14 blink must go,
  // which gives 0;1;33;40.
  if (cur < 0 || ((cur & 0x08) && !bright) || ((cur & 0x80) && !blink)) {
    // ANSI.SYS can only switch intensity or blink off with a full reset.
    add(0);
    if (blink) add(5);
    if (bright) add(1);
    add(30 + kAnsiDigit[fg]);
    add(40 + kAnsiDigit[bg]);
  } else {
    // Nothing has to go off here, so differences suffice: 0 to 14 adds intensity and the
    // foreground, 1;33, and leaves the background alone.
    if (blink && !(cur & 0x80)) add(5);
    if (bright && !(cur & 0x08)) add(1);
    if (fg != (cur & 7)) add(30 + kAnsiDigit[fg]);
    if (bg != ((cur >> 4) & 7)) add(40 + kAnsiDigit[bg]);
  }
  state.current = attr;
  // ESC[m without parameters means a reset in ANSI, so an empty list must not be sent.
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
}

void encode_attribute_full(int attr, std::string& out) {
  attr &= 0xFF;
  out += "\x1b[0";
  if (attr & 0x80) out += ";5";
  if (attr & 0x08) out += ";1";
  out += ';';
  out += std::to_string(30 + kAnsiDigit[attr & 7]);
  out += ';';
  out += std::to_string(40 + kAnsiDigit[(attr >> 4) & 7]);
  out += 'm';
}

void encode_clear_eol(TermMode mode, int column, int row_end, std::string& out) {
  switch (mode) {
    case TermMode::ansi:
      out += "\x1b[K";
      break;
    case TermMode::avatar:
      out += "\x16\x07";
      break;
    case TermMode::plain: {
      const int n = (row_end < 80 ? row_end : 80) - column;
      // A cursor at or past the end of the row gives zero or less (column 9, row_end 4: -5), which
      // must not reach the unsigned cast.
      if (n <= 0) break;
      out.append(static_cast<std::size_t>(n), ' ');
      out.append(static_cast<std::size_t>(n), '\b');
      break;
    }
  }
}

void encode_repeat(TermMode mode, char c, int count, std::string& out) {
  if (count <= 0) return;
  // The repeat code itself takes three bytes, so shorter runs gain nothing from it.
  if (mode == TermMode::avatar && count > 3) {
    while (count > 0) {
      // The count travels in one byte, so 300 goes out as 255 and then 45.
      int n = count > 255 ? 255 : count;
      out += '\x19';
      out += c;
      out += static_cast<char>(n);
      count -= n;
    }
    return;
  }
  out.append(static_cast<std::size_t>(count), c);
}

void encode_text(TermMode mode, std::string_view text, std::string& out) {
  if (mode != TermMode::avatar) {
    out.append(text);
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] == text[i]) ++j;
    const char c = text[i];
    // Controls are acted on by the terminal, never repeated through ^Y.
    if (static_cast<unsigned char>(c) >= 32) {
      // The unsigned test keeps bytes from 0x80 up, such as frame characters, among the repeatable
      // ones even where char is signed.
      encode_repeat(mode, c, static_cast<int>(j - i), out);
    } else {
      out.append(text.substr(i, j - i));
    }
    i = j;
  }
}

uint32_t cp437_to_unicode(uint8_t byte) {
  return byte < 0x80 ? byte : kCp437High[byte - 0x80];
}

int unicode_to_cp437(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // Entry i belongs to byte 0x80 + i. The symbols CP437 draws for bytes below 32 are not in the
  // table and give -1.
  for (int i = 0; i < 128; ++i)
    if (kCp437High[i] == cp) return 0x80 + i;
  return -1;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) append_utf8(cp437_to_unicode(static_cast<uint8_t>(ch)), out);
  return out;
}

// A lead byte sets how many bytes must follow, and each of those shifts six bits into code. E2 95
// 94 builds 0x2, 0x95, 0x2554 and yields the single key 0xC9.
void Utf8Decoder::feed(uint8_t b, std::string& keys) {
  if (more > 0) {
    if ((b & 0xC0) == 0x80) {
      pending.push_back(static_cast<char>(b));
      code = (code << 6) | (b & 0x3F);
      if (--more > 0) return;
      pending.clear();
      const int cp = unicode_to_cp437(code);
      keys.push_back(static_cast<char>(cp < 0 ? '?' : cp));
      return;
    }
    // A broken sequence: its bytes are taken as they came.
    keys.append(pending);
    // With the state cleared, control falls through and b is judged afresh, since it may itself
    // start a character.
    pending.clear();
    more = 0;
  }
  // C0, C1 and F5 upwards never occur in valid UTF-8, and 80 to BF cannot lead, so these pass
  // straight through as keys.
  if (b >= 0xC2 && b <= 0xF4) {
    more = b >= 0xF0 ? 3 : (b >= 0xE0 ? 2 : 1);
    // The mask keeps the lead byte's payload: five bits for one following byte, four for two,
    // three for three.
    code = b & (0x3F >> more);
    pending.assign(1, static_cast<char>(b));
    return;
  }
  keys.push_back(static_cast<char>(b));
}
