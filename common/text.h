// Small text routines that the door and the setup utility share: trimming line
// ends, building bounded paths, DOS-style decimal conversion and fixed fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The longest path either program builds (a 127-byte buffer with its NUL).
inline constexpr std::size_t kMaxPath = 126;

// Removes every trailing carriage return, line feed and blank, in place.
void trim_line_end(std::string& text);

// Joins a directory prefix and a file name as a plain concatenation, then trims
// the line end. Gives nothing when the result does not fit kMaxPath: such a path
// is treated by every caller exactly like a file that is missing.
std::optional<std::string> make_path(std::string_view dir, std::string_view name);

// Decimal conversion as the DOS run time does it: leading white space skipped,
// one optional sign, digits up to the first other character, no digits giving 0.
// The value wraps around in 32 bits; the 16-bit form keeps its low 16 bits.
int32_t decimal_to_long(std::string_view text);
int16_t decimal_to_int(std::string_view text);

// The text up to its first NUL byte (all of it when it has none): what a text
// read from a file holds once it is kept in a NUL-terminated field, so that the
// text compared is always the text stored.
std::string_view text_before_nul(std::string_view text);

// The text without its C0 control bytes (0x00 to 0x1F) and DEL (0x7F): what a
// name or other text from the host's files or the drop file may carry onto a
// screen, into a note or into the news. A carriage return, a backspace or an
// escape sequence in it could clear another caller's screen or write over
// what it shows; every other byte (the CP437 letters 0x80 to 0xFF, the
// backtick colour codes) stays as it is.
std::string without_controls(std::string_view text);
// Whether a byte is one that without_controls drops.
inline bool is_control_byte(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// The first `count` characters of text (all of it when shorter).
std::string first_chars(std::string_view text, std::size_t count);

// Upper-cases the letters a to z only, as the DOS run time does.
char upper_ascii(char c);
std::string upper_ascii(std::string_view text);
// Lower-cases the letters A to Z only (keywords, colour words, line types).
std::string lower_ascii(std::string_view text);

// Copies text into a fixed field of `width` bytes: a shorter text is padded
// with NUL bytes, a longer one is cut and has no NUL.
void put_field(uint8_t* field, std::size_t width, std::string_view text);
// Reads a fixed field back up to its first NUL (or the whole field).
std::string get_field(const uint8_t* field, std::size_t width);

// Little-endian 16-bit numbers of the binary records.
void put_le16(uint8_t* at, int16_t value);
int16_t get_le16(const uint8_t* at);
