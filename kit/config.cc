// Reader of the node configuration file; see config.h.
#include "kit/config.h"

#include <cstdio>
#include <memory>

#include "common/text.h"
#include "platform/stream.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int16_t read_number(const std::string& v) {
  std::size_t i = 0;
  while (i < v.size() && !(v[i] >= '0' && v[i] <= '9')) ++i;
  return decimal_to_int(std::string_view(v).substr(i));
}

}  // namespace

bool read_kit_config(const std::string& path, KitConfig& out) {
  auto f = open_stream(path, "rt");
  if (!f) {
    std::size_t cut = path.find_last_of("/\\:");
    if (cut != std::string::npos) f = open_stream(path.substr(cut + 1), "rt");
  }
  if (!f) return false;
  out.read = true;
  std::string line;
  while (f->read_line(line, 256)) {
    std::size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                             line.back() == '\t'))
      line.pop_back();
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) continue;
    std::size_t k = i;
    while (k < line.size() && line[k] != ' ' && line[k] != '\t') ++k;
    std::string key = lower(line.substr(i, std::min<std::size_t>(k - i, 32)));
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    std::string value = line.substr(k);
    if (key == "node")
      out.node = read_number(value);
    else if (key == "bbsdir")
      out.bbs_dir = value;
    else if (key == "doordir")
      out.door_dir = value;
    else if (key == "logfilename")
      out.log_file_name = value;
    else if (key == "disablelogging")
      out.disable_logging = true;
    else if (key == "inactivitytimeout") {
      int16_t t = read_number(value);
      if (t != 0) out.inactivity_timeout = t;
    } else if (key == "localmode")
      out.local_mode = true;
    else if (key == "sysopname")
      out.sysop_name = first_chars(value, 39);
    else if (key == "systemname")
      out.system_name = first_chars(value, 39);
    else if (key == "customfilename")
      out.custom_file_name = value;
  }
  return true;
}
