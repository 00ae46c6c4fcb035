// KELPO.CFG's lines and the news separator; see shared_files.h.
#include "common/shared_files.h"

#include "common/text.h"

KelpoCfg decode_kelpo_cfg(const std::vector<std::string>& lines) {
  KelpoCfg cfg;
  std::string line;
  if (lines.size() > 0) {
    line = lines[0];
    trim_line_end(line);
    cfg.has_dir = true;
    cfg.host_dir = line;
  }
  if (lines.size() > 1) {
    line = lines[1];
    trim_line_end(line);
    // A line that is present but holds no digits gives 0 here; the default of 1 stays only when
    // the line is missing.
    cfg.turns_per_day = decimal_to_int(line);
  }
  if (lines.size() > 2) {
    line = lines[2];
    trim_line_end(line);
    cfg.news_enabled = decimal_to_int(line);
  }
  return cfg;
}

std::string encode_kelpo_cfg(std::string_view host_dir, int16_t turns_per_day,
                             int16_t news_enabled) {
  // The directory goes in as given, neither trimmed nor checked: a line end inside it would shift
  // both numbers down a line when decoded.
  std::string text(host_dir);
  text += "\n" + std::to_string(turns_per_day) + "\n" + std::to_string(news_enabled) + "\n";
  return text;
}
