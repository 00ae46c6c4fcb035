// The value forms of the node configuration file; see value_forms.h.
#include "kit/value_forms.h"

#include <string>

#include "common/text.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One time: up to three decimal fields joined by ":", "." or ","; gives
// hours * 60 + minutes (seconds do not count).
int16_t time_of_day(std::string_view t) {
  // Fields that are not given stay 0, so "9" gives 540 and "22:30" gives 22 * 60 + 30 = 1350.
  int fields[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    std::size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    fields[f] = decimal_to_int(t.substr(start, i - start));
    // Anything but a separator ends the time: "8:15-9" stops at the "-" and gives 495.
    if (i >= t.size() || (t[i] != ':' && t[i] != '.' && t[i] != ',')) break;
    ++i;
  }
  return static_cast<int16_t>(fields[0] * 60 + fields[1]);
}

}  // namespace

// Whatever stands before the first digit is skipped, a minus sign too: "-5" is read as 5.
int16_t config_number(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && !is_digit(value[i])) ++i;
  return decimal_to_int(value.substr(i));
}

int32_t config_long_number(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && !is_digit(value[i])) ++i;
  return decimal_to_long(value.substr(i));
}

// Skips to the first hex digit, reads up to the first character that is not one, and gives 0 when
// there is none. Only the low 16 bits are kept: "12345" gives 0x2345.
uint16_t config_hex_number(std::string_view value) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < value.size() && digit(value[i]) < 0) ++i;
  uint16_t v = 0;
  for (; i < value.size() && digit(value[i]) >= 0; ++i)
    v = static_cast<uint16_t>(v * 16 + digit(value[i]));
  return v;
}

// The first character that is not blank decides alone, so "True" and "10" are both yes; an empty
// or blank value is no.
bool config_yes(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && is_blank(value[i])) ++i;
  if (i == value.size()) return false;
  switch (value[i]) {
    case 'Y':
    case 'y':
    case 'T':
    case 't':
    case 'G':
    case 'g':
    case '1':
      return true;
    default:
      return false;
  }
}

// The first colour named is the foreground, the second the background (black if absent); BRIGHT
// and FLASHING may stand anywhere, and unknown words are passed over. "BRIGHT YELLOW BLUE" gives 6
// | 1 << 4 | 8 = 30.
int colour_words(std::string_view value) {
  static const char* const names[] = {"BLACK",   "BLUE",   "GREEN", "CYAN",  "RED",
                                      "MAGENTA", "YELLOW", "WHITE", "BROWN", "GREY"};
  // Runs parallel to names, and the search loop's bound of 10 must match both.
  static const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 7};
  int colours[2] = {-1, -1};
  int found = 0;
  int extra = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_blank(value[i])) ++i;
    std::size_t j = i;
    while (j < value.size() && !is_blank(value[j])) ++j;
    if (j == i) break;
    const std::string w = upper_ascii(value.substr(i, j - i));
    i = j;
    if (w == "BRIGHT") {
      extra |= 8;
    } else if (w == "FLASHING") {
      extra |= 128;
    } else {
      for (int k = 0; k < 10; ++k) {
        if (w == names[k]) {
          if (found < 2) colours[found] = values[k];
          ++found;
          break;
        }
      }
    }
  }
  // BRIGHT or FLASHING without a colour also ends here, so config_colour then falls back to 7.
  if (found == 0) return -1;
  const int bg = colours[1] < 0 ? 0 : colours[1];
  return colours[0] | (bg << 4) | extra;
}

uint8_t config_colour(std::string_view value) {
  const int attribute = colour_words(value);
  return static_cast<uint8_t>(attribute < 0 ? 7 : attribute);
}

// Blanks alone part the two times: "8:00 22:30" gives 480 and 1350. A missing time leaves its
// field at the PagingHours default, though set is true even for an empty value.
PagingHours config_time_range(std::string_view value) {
  PagingHours r;
  r.set = true;
  std::string_view times[2];
  int n = 0;
  std::size_t i = 0;
  while (i < value.size() && n < 2) {
    while (i < value.size() && is_blank(value[i])) ++i;
    std::size_t j = i;
    while (j < value.size() && !is_blank(value[j])) ++j;
    if (j == i) break;
    times[n++] = value.substr(i, j - i);
    i = j;
  }
  if (n > 0) r.start = time_of_day(times[0]);
  if (n > 1) r.end = time_of_day(times[1]);
  return r;
}
