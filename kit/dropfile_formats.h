// The readers of the single drop file formats and the line helpers they share;
// used by dropfile.cc, which searches for the files (see dropfile.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/dropfile.h"

// The lines of a text drop file, CR LF or LF, each without its line end and
// trailing blanks, with the checks that name the file and the line at fault.
struct DropLines {
  std::string path;
  std::string format;
  std::vector<std::string> lines;
  std::string* error = nullptr;
  // Why the last check failed: the open's kind, or malformed.
  FailureKind kind = FailureKind::none;

  // Reads at most max_lines lines (longer lines cut at 1024 characters, the
  // rest skipped, so that a long line never shifts the ones after it).
  bool load(const std::string& file_path, const std::string& format_name, std::size_t max_lines,
            std::string& error_out);
  // False, with the message, when the file holds fewer than `count` lines.
  bool need(std::size_t count);
  // Line `n` counting from 1; an empty text past the end.
  const std::string& text(std::size_t n) const;
  // Line `n` as a decimal number (blanks, a sign, digits, anything after them
  // ignored). False, with a message naming `what`, when it holds no digits.
  bool number(std::size_t n, const char* what, int32_t& out);
  // Line `n` as a number, or `fallback` when it holds no digits.
  int32_t number_or(std::size_t n, int32_t fallback) const;
  // Line `n` as a time left (decimal_held). False, with a message naming
  // `what`, when it holds no digits.
  bool time_figure(std::size_t n, const char* what, int64_t& out);
  // Sets the error "<path>: <message>" and gives false.
  bool fail(const std::string& message);
};

// Decimal digits after leading blanks and one sign; false when there are none.
bool parse_drop_number(std::string_view text, int32_t& out);
// A decimal number as parse_drop_number reads it (0 without digits), in 64
// bits and held at +-10^15, so that no figure of a time left can wrap round.
int64_t decimal_held(std::string_view text);
int clamp_minutes(int64_t minutes);  // 0 to 32767
// Records a time left the file gave: 0 or below is the caller's time used up,
// more than the kit keeps is the most it keeps (clamp_minutes).
void set_time_left(DropInfo& out, int64_t minutes);
// Seconds left as minutes, counted down; a part of a minute is not time used up.
int64_t seconds_to_minutes(int64_t seconds);
std::string upper_text(std::string_view text);

bool read_door32_sys(DropLines& f, int node, DropInfo& out);
bool read_door_sys(DropLines& f, int node, DropInfo& out);
bool read_dorinfo(DropLines& f, int node, DropInfo& out);
bool read_chain_txt(DropLines& f, int node, DropInfo& out);
bool read_sfdoors_dat(DropLines& f, int node, DropInfo& out);
bool read_callinfo_bbs(DropLines& f, int node, DropInfo& out);
// `dorinfo` is the path of DORINFO1.DEF beside it, or empty. On failure
// *kind (when given) tells a file that did not open from a malformed one.
bool read_exitinfo_bbs(const std::string& path, const std::string& dorinfo, int node, DropInfo& out,
                       std::string& error, FailureKind* kind = nullptr);

// The DORINFO file names for a node, in the order they are tried.
std::vector<std::string> dorinfo_names(int node);
