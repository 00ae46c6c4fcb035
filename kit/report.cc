// Lines for the sysop on standard error; see report.h.
#include "kit/report.h"

#include <algorithm>
#include <cstdio>

#include "platform/process.h"

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The last part of one word that holds a separator.
std::string_view last_part(std::string_view word) {
  if (word.empty()) return word;
  std::size_t end = word.size();
  while (end > 0 && is_separator(word[end - 1])) --end;  // a folder keeps its own name
  std::size_t start = end;
  while (start > 0 && !is_separator(word[start - 1])) --start;
  if (start == end) return word.substr(word.size() - 1);  // only separators: one stays
  return word.substr(start);
}

// A path from a root ("/opt/...", "\\server\...") or a drive ("C:\..."): one
// that says where the installation lies. A relative one ("bbs/DOOR.SYS") and
// a word such as "I/O" say nothing of it.
bool is_whole_path(std::string_view word) {
  if (word.size() < 2) return false;
  if (is_separator(word[0])) return true;
  const bool drive = (word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z');
  return drive && word.size() > 2 && word[1] == ':' && is_separator(word[2]);
}

// The name set by the program; empty until it is.
std::string& set_name() {
  static std::string name;
  return name;
}

std::string program_name() {
  if (!set_name().empty()) return set_name();
  std::string name = program_file();
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "KELPO" : name;
}

}  // namespace

std::string without_installation_paths(std::string_view line) {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(at, end - at);
    // Brackets, quotes and punctuation around a path stay around its last part.
    const std::size_t lead = std::min(word.find_first_not_of("(\"'"), word.size());
    std::size_t tail = word.size();
    while (tail > lead &&
           std::string_view("),;:\"'").find(word[tail - 1]) != std::string_view::npos)
      --tail;
    const std::string_view core = word.substr(lead, tail - lead);
    if (is_whole_path(core)) {
      out += word.substr(0, lead);
      out += last_part(core);
      out += word.substr(tail);
    } else {
      out += word;
    }
    if (end < line.size()) out += ' ';
    at = end + 1;
  }
  return out;
}

void report_set_name(std::string_view name) {
  set_name() = name;
}

void report_on_stderr(std::string_view line) {
  std::string text = program_name() + ": ";
  text += standard_error_reaches_caller() ? without_installation_paths(line) : std::string(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
