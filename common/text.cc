// Small text routines shared by both programs; see text.h.
#include "common/text.h"

#include <cstring>

// Byte-wise text helpers that keep no state: they trim, join, filter and change case, read decimal
// numbers, and pack text and 16-bit values into fixed byte layouts. make_path relies on
// trim_line_end, and decimal_to_int narrows what decimal_to_long returns. Case changes touch ASCII
// letters only, so other bytes pass through unchanged.
void trim_line_end(std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  text.resize(n);
}

std::optional<std::string> make_path(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + name.size());
  path.append(dir);
  path.append(name);
  // Trimmed before the length check, so trailing blanks and line ends don't count towards
  // kMaxPath; blanks at the end of `dir` stay inside the path.
  trim_line_end(path);
  if (path.size() > kMaxPath) return std::nullopt;
  return path;
}

int32_t decimal_to_long(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;  // unsigned, so that overflow wraps as in the DOS run time
  // Stops at the first non-digit: " 2x" gives 2, and text without digits gives 0.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// Keeps the low 16 bits: 70000 gives 70000 - 65536 = 4464, and 40000 gives -25536.
int16_t decimal_to_int(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(decimal_to_long(text))));
}

std::string_view text_before_nul(std::string_view text) {
  // Without a NUL, find returns npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_control_byte(c)) out.push_back(c);
  }
  return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, count));
}

char upper_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_ascii(c);
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Clearing first pads short text with NULs; text of `width` bytes or more is cut and leaves no
// terminator, so get_field also stops at `width`.
void put_field(uint8_t* field, std::size_t width, std::string_view text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

std::string get_field(const uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// Low byte first: -2 is 0xFFFE, stored as FE FF.
void put_le16(uint8_t* at, int16_t value) {
  const auto u = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(u & 0xFF);
  at[1] = static_cast<uint8_t>(u >> 8);
}

int16_t get_le16(const uint8_t* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}
