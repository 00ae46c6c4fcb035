// The files that both the door and the setup utility read or write: the
// settings file KELPO.CFG (three DOS text lines: the host game's directory, the
// tests per player and day, the news switch) and the separator line under
// every item of the host game's news file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

// The line under every news item (without its line end).
inline constexpr std::string_view kNewsSeparator =
    "                            `@---`$:`@---`$:`@---`$";

// How many characters one read of a KELPO.CFG line takes, line end included.
// The door reads 125, so that its directory fits the 126-byte path it builds;
// the setup utility reads 126, so that a directory of 125 characters does not
// push its line end into the turns line.
inline constexpr std::size_t kDoorCfgLineChars = 125;
inline constexpr std::size_t kSetupCfgLineChars = 126;

// KELPO.CFG as read: each value exactly as its line gives it (line end
// trimmed, numbers converted as the DOS run time does, no range check); a line
// that is missing gives the value the programs use for it.
struct KelpoCfg {
  bool has_dir = false;  // false: the file had no line at all
  std::string host_dir;  // as stored, in the file's form (below); no byte-order mark
  int16_t turns_per_day = 1;
  int16_t news_enabled = 1;
  // How the file was written: by KELPOCFG or an older editor in the system's
  // code page, or in UTF-8 (today's Notepad), judged as the other text files
  // are (judge_file_text); the host folder becomes a path in that form.
  FileTextForm form = FileTextForm::code_page;
  // The host folder goes on past what one read takes: host_dir is cut and
  // names another folder, so it is not to be used.
  bool dir_cut = false;
};

// Decodes the lines read from the file (at most the first three count); a
// byte-order mark before the first is dropped. `line_chars`, the limit each
// read had (0: not known), tells a cut host folder.
KelpoCfg decode_kelpo_cfg(const std::vector<std::string>& lines, std::size_t line_chars = 0);

// Reads the three lines with `in.read_line(line, line_chars)`, the line reader
// of a text stream, and decodes them. A byte-order mark takes no room from
// the first line: its three bytes are read on.
template <class LineReader>
KelpoCfg read_kelpo_cfg(LineReader& in, std::size_t line_chars) {
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 3 && in.read_line(line, line_chars)) {
    if (lines.empty() && line.size() == line_chars && line.back() != '\n' &&
        line.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
      std::string rest;
      if (in.read_line(rest, kUtf8Bom.size())) line += rest;
    }
    lines.push_back(line);
  }
  return decode_kelpo_cfg(lines, line_chars);
}

// The file's text with "\n" line ends (a text stream or dos_text makes them
// CR LF).
std::string encode_kelpo_cfg(std::string_view host_dir, int16_t turns_per_day,
                             int16_t news_enabled);
