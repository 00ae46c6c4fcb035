// KELPO.CFG's lines and the news separator; see shared_files.h.
#include "common/shared_files.h"

#include "common/text.h"

KelpoCfg decode_kelpo_cfg(const std::vector<std::string>& lines, std::size_t line_chars) {
  KelpoCfg cfg;
  std::string line;
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) text += lines[i];
  // The lines read may stop inside a character where the file goes on.
  cfg.form = judge_file_text(text, true);
  if (lines.size() > 0) {
    line = lines[0];
    std::size_t mark = 0;
    if (line.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
      mark = kUtf8Bom.size();
      line.erase(0, mark);
    }
    // A first read that took all it may, with more of the folder after it (not
    // only its line end or trailing blanks), cut the folder.
    if (line_chars > 0 && lines[0].size() >= line_chars + mark && lines[0].back() != '\n' &&
        lines.size() > 1) {
      std::string rest = lines[1];
      trim_line_end(rest);
      cfg.dir_cut = !rest.empty();
    }
    trim_line_end(line);
    cfg.has_dir = true;
    cfg.host_dir = line;
  }
  if (lines.size() > 1) {
    line = lines[1];
    trim_line_end(line);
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
