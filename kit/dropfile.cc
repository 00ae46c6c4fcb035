// Drop file reading; see dropfile.h.
#include "kit/dropfile.h"

#include <vector>

#include "common/text.h"
#include "platform/stream.h"

namespace {

bool read_lines(const std::string& path, std::vector<std::string>& lines) {
  auto f = open_stream(path, "rt");
  if (!f) return false;
  std::string line;
  while (f->read_line(line, 1024)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  return true;
}

bool read_door_sys(const std::string& path, DropInfo& out, std::string& error) {
  std::vector<std::string> l;
  if (!read_lines(path, l)) return false;
  if (l.size() < 31) {
    error = path + ": only " + std::to_string(l.size()) + " lines; DOOR.SYS needs at least 31";
    return true;
  }
  out.format = "DOOR.SYS";
  out.path = path;
  out.local = l[0].rfind("COM0", 0) == 0;
  out.node = decimal_to_int(l[3]);
  out.user_name = first_chars(l[9], 35);
  trim_line_end(out.user_name);
  out.location = first_chars(l[10], 25);
  out.security = decimal_to_int(l[14]);
  out.time_left_minutes = decimal_to_int(l[18]);
  out.ansi = !l[19].empty() && (l[19][0] == 'G' || l[19] == "RIP");
  out.rip = l[19] == "RIP";
  out.screen_length = decimal_to_int(l[20]);
  if (l.size() > 34) out.sysop_name = l[34];
  if (l.size() > 35) out.alias = l[35];
  return true;
}

}  // namespace

bool read_drop_file(const KitConfig& config, int /*node*/, DropInfo& out, std::string& error) {
  std::vector<std::string> dirs;
  if (!config.bbs_dir.empty()) {
    std::string d = config.bbs_dir;
    if (d.back() != '/' && d.back() != '\\') d += '/';
    dirs.push_back(d);
  }
  dirs.push_back("");
  for (const auto& d : dirs) {
    for (const char* name : {"DOOR.SYS", "door.sys"}) {
      error.clear();
      if (read_door_sys(d + name, out, error)) {
        return error.empty();
      }
    }
  }
  error = "no drop file found (looked for DOOR.SYS in " +
          (config.bbs_dir.empty() ? std::string("the current directory")
                                  : config.bbs_dir + " and the current directory") +
          ")";
  return false;
}

bool write_back_drop_file(const DropInfo& /*info*/, int /*minutes_left*/) {
  return true;
}
