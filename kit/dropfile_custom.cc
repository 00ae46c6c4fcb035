// The custom drop file; see dropfile_custom.h.
#include "kit/dropfile_custom.h"

#include <algorithm>

#include "common/text.h"
#include "kit/dropfile_formats.h"
#include "kit/value_forms.h"

namespace {

// Up to three decimal fields joined by ":", "." or ","; gives the count.
int time_fields(std::string_view text, int64_t fields[3]) {
  int n = 0;
  std::size_t at = 0;
  while (n < 3) {
    std::size_t end = text.find_first_of(":.,", at);
    std::string_view part =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    fields[n++] = decimal_held(part);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return n;
}

// Appends " <text>" to a name, to at most `total` characters.
std::string append_name(const std::string& name, std::string_view text, std::size_t total) {
  return first_chars(name + " " + std::string(text), total);
}

// Adds to the minutes left in 64 bits, the running total kept within bounds so
// that no file can make it wrap; the finish clamps it to 0 to 32767.
void add_minutes(DropInfo& d, int64_t minutes) {
  constexpr int64_t kBound = 1 << 24;
  d.time_given = true;
  d.time_left_minutes = static_cast<int>(std::clamp<int64_t>(
      d.time_left_minutes + std::clamp(minutes, -kBound, kBound), -kBound, kBound));
}

}  // namespace

std::string name_case(std::string_view text) {
  std::string out = lower_ascii(text);
  bool start = true;
  for (char& c : out) {
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    start = c == ' ' || c == '\t' || c == ',' || c == '-' || c == '.';
  }
  return out;
}

void custom_drop_begin(DropInfo& d, const std::string& path) {
  d = DropInfo{};
  d.format = "custom";
  d.path = path;
  d.user_name = "Unknown User";
  d.location = "Unknown Location";
  d.time_left_minutes = 0;
  // The fixed values a custom file starts from: a remote caller on port 1 at
  // 19200 bps, plain text, 24 lines, security 10, node 1.
  d.com_port = 1;
  d.baud = 19200;
  d.screen_length = 24;
  d.security = 10;
  d.node = 1;
}

void custom_drop_apply(DropInfo& d, std::string_view line_type, std::string_view line) {
  const std::string type = lower_ascii(line_type);
  const std::string text(line);
  int64_t f[3] = {0, 0, 0};
  if (type == "ignore") {
  } else if (type == "comport") {
    d.com_port = config_number(text);
  } else if (type == "fossilport") {
    d.com_port = config_number(text) + 1;
  } else if (type == "modembps") {
    d.baud = static_cast<uint16_t>(config_number(text));
  } else if (type == "localmode") {
    if (config_yes(text)) d.baud = 0;
  } else if (type == "username" || type == "userfirstname") {
    d.user_name = name_case(first_chars(text_before_nul(text), 34));
  } else if (type == "userlastname") {
    d.user_name = name_case(append_name(d.user_name, text_before_nul(text), 35));
  } else if (type == "alias") {
    d.alias = name_case(first_chars(text_before_nul(text), 35));
  } else if (type == "hoursleft") {
    time_fields(text, f);
    add_minutes(d, f[0] * 60);
  } else if (type == "minutesleft") {
    const int n = time_fields(text, f);
    add_minutes(d, n == 1 ? f[0] : f[0] * 60 + f[1]);
  } else if (type == "secondsleft") {
    const int n = time_fields(text, f);
    if (n == 1)
      add_minutes(d, f[0] / 60);
    else if (n == 2)
      add_minutes(d, f[0] + f[1] / 60);
    else
      add_minutes(d, f[0] * 60 + f[1] + f[2] / 60);
  } else if (type == "ansi") {
    d.ansi = config_yes(text);
  } else if (type == "avatar") {
    d.avatar = config_yes(text);
  } else if (type == "rip") {
    d.rip = config_yes(text);
  } else if (type == "pagepausing") {
    d.page_pausing = config_yes(text);
  } else if (type == "screenlength") {
    d.screen_length = config_number(text);
  } else if (type == "screenclearing") {
    d.screen_clearing = config_yes(text);
  } else if (type == "security") {
    d.security = config_number(text);
  } else if (type == "city") {
    d.location = name_case(first_chars(text_before_nul(text), 25));
  } else if (type == "node") {
    d.node = config_number(text);
  } else if (type == "sysopname" || type == "sysopfirstname") {
    d.sysop_name = name_case(first_chars(text_before_nul(text), 38));
  } else if (type == "sysoplastname") {
    d.sysop_name = name_case(append_name(d.sysop_name, text_before_nul(text), 39));
  } else if (type == "systemname") {
    d.system_name = first_chars(text_before_nul(text), 39);
  }
  // Other line types are ignored.
}

void custom_drop_finish(DropInfo& d) {
  d.local = d.baud == 0;
  // Without a time line the time left stays 0 and is not the caller's time
  // used up: the file says nothing of it, and the run has no time limit.
  if (d.time_given) set_time_left(d, d.time_left_minutes);
}
