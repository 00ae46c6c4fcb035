// Stat-change codes for the host game's notes and the number display with
// thousands separators; see codes.h.
#include "door/codes.h"

#include <cstdio>

#include "common/text.h"
#include "kit/kit.h"

namespace {

// The code letter of each kind; kinds 8 to 11 carry a fixed text instead.
constexpr char kCodeLetter[19] = {'a', 'b', 'G', 'E', '{', '}', 'L', 'P', 0,  0,
                                  0,   0,   'W', 'D', ',', ':', 'c', ';', 'J'};

std::string decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return text;
}

}  // namespace

std::string stat_change_code(int16_t kind, int32_t amount, int16_t gain) {
  // Minus in 32-bit two's complement, so that even the lowest value has a result.
  const int32_t value =
      gain != 0 ? amount : static_cast<int32_t>(0u - static_cast<uint32_t>(amount));
  std::string code;
  switch (kind) {
    case 8:
      code = "`R0";
      break;
    case 9:
      code = "`R1";
      break;
    case 10:
      code = "`I0";
      break;
    case 11:
      code = "`I1";
      break;
    default:
      if (kind < 0 || kind > 18) return "0";
      code = std::string("`") + kCodeLetter[kind] + decimal(value);
  }
  trim_line_end(code);
  return code;
}

void show_number(int32_t value) {
  if (value < 1000) {
    kit_printf("%ld", static_cast<long>(value));
    return;
  }
  const std::string digits = decimal(value);
  const int d = static_cast<int>(digits.size());
  for (int i = 0; i < d; ++i) {
    if (i == d - 3 || (i == d - 6 && value > 999999) || (i == d - 9 && value > 999999999))
      kit_putch(',');
    kit_putch(digits[static_cast<std::size_t>(i)]);
  }
}

int16_t number_width(int32_t value) {
  const int16_t d = static_cast<int16_t>(decimal(value).size());
  if (value < 1000) return d;
  if (d <= 6) return static_cast<int16_t>(d + 1);
  if (d <= 9) return static_cast<int16_t>(d + 2);
  return static_cast<int16_t>(d + 3);
}
