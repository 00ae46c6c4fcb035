// Colour-coded text on the caller's screen and the RIP scene of RIP callers;
// see colour_text.h.
#include "door/colour_text.h"

#include <cstdio>
#include <string_view>

#include "common/text.h"
#include "door/info.h"
#include "kit/kit.h"

namespace {

// Code characters in attribute order: kCodes[a - 1] is the code of attribute a.
constexpr std::string_view kCodes = "1234567890!@#$%";

constexpr const char* kRipFirstLine =
    "\n\r!|*|1K|w0005270T10|1B00000000LC0200000F080700000007000000|1U0202HP0Z0000\n\r";
constexpr const char* kRipSecondLine = "!|1U026THP9N0000|W0|c00|Y03000300|@7304%s|#|#|#\n\r";

}  // namespace

int colour_code_attribute(char code) {
  const std::size_t at = kCodes.find(code);
  return at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
}

std::string colour_code_text(int colour) {
  if (colour < 1 || colour > 15) return "";
  return std::string("`") + kCodes[static_cast<std::size_t>(colour - 1)];
}

void show_coded_text(std::string& text) {
  trim_line_end(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '`') {
      // The texts shown here carry the dog's name from the host's file: a
      // control byte in it would drive the caller's terminal, not show.
      if (!is_control_byte(text[i])) kit_putch(text[i]);
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone backtick at the end is dropped
    const int attribute = colour_code_attribute(text[++i]);
    if (attribute >= 0) kit_attribute(attribute);
  }
}

void show_rip_screen(const std::string& text) {
  if (read_info_int(kInfoGraphics) != 2) return;
  kit_show(kRipFirstLine);
  char second[64];  // the scene's fixed buffer; a longer text is cut, never overrun
  std::snprintf(second, sizeof second, kRipSecondLine, text.c_str());
  kit_show(second);
}
