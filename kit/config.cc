// Reader of the node configuration file and driver of the custom drop file it
// may describe; see config.h.
#include "kit/config.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"
#include "kit/dropfile_custom.h"
#include "kit/value_forms.h"
#include "platform/clock.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace {

int today() {
  return the_clock().weekday();
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// DoorDir without its trailing backslash (or slash), unless the value is one
// character long or the backslash follows a drive colon ("C:\").
std::string door_dir_value(std::string v) {
  if (v.size() > 1 && (v.back() == '\\' || v.back() == '/') && v[v.size() - 2] != ':') v.pop_back();
  return v;
}

// The custom drop file while the configuration is read.
struct CustomFile {
  std::unique_ptr<Stream> stream;
  bool node_given = false;
};

// Looks for the custom drop file in BBSDir, the current directory, then the
// directories of the RA, QUICK, PCB and BBS environment variables.
std::unique_ptr<Stream> open_custom_file(const std::string& name, const std::string& bbs_dir,
                                         std::string& path) {
  std::vector<std::string> dirs;
  if (!bbs_dir.empty()) dirs.push_back(bbs_dir);
  dirs.push_back("");
  for (const char* var : {"RA", "QUICK", "PCB", "BBS"}) {
    const char* v = std::getenv(var);
    if (v && *v) dirs.push_back(path_from_stored_text(v));
  }
  for (const auto& d : dirs) {
    const std::string p = find_file_any_case(d, name);
    if (p.empty()) continue;
    if (auto s = open_stream(p, "rt")) {
      path = whole_path_here(p);
      return s;
    }
  }
  return nullptr;
}

// The next line of the custom drop file: at most 255 characters, the rest of a
// longer line skipped, the final line feed removed. False at the end.
bool next_custom_line(Stream& s, std::string& line) {
  if (!s.read_line(line, 255)) return false;
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    return true;
  }
  std::string rest;
  while (s.read_line(rest, 255) && (rest.empty() || rest.back() != '\n')) {
  }
  return true;
}

// One reading of the file: the result, today's weekday for the PagingHours
// lines, the form the file's text was judged to have, and the custom drop
// file while it is open.
struct Reading {
  KitConfig& out;
  int day = 0;
  FileTextForm form = FileTextForm::code_page;
  CustomFile custom;
};

// The value forms, each storing into the field it is given.
using Apply = void (*)(Reading& r, const std::string& value);

template <auto Field>
void number(Reading& r, const std::string& value) {
  r.out.*Field = config_number(value);
}
template <auto Field>
void long_number(Reading& r, const std::string& value) {
  r.out.*Field = config_long_number(value);
}
template <auto Field>
void hex_number(Reading& r, const std::string& value) {
  r.out.*Field = config_hex_number(value);
}
template <auto Field>
void presence(Reading& r, const std::string&) {
  r.out.*Field = true;
}
template <auto Field>
void text(Reading& r, const std::string& value) {
  r.out.*Field = value;
}
// The sysop's and the system's names keep the 39 characters of their fields,
// up to a NUL, as a NUL-terminated field would.
template <auto Field>
void name_text(Reading& r, const std::string& value) {
  r.out.*Field = first_chars(text_before_nul(value), 39);
}
template <auto Field>
void colour(Reading& r, const std::string& value) {
  r.out.*Field = config_colour(value);
}
template <auto Field>
void yes_no(Reading& r, const std::string& value) {
  r.out.*Field = config_yes(value);
}

// Only the line of today's weekday (0 Sunday) counts.
template <int Weekday>
void paging_hours(Reading& r, const std::string& value) {
  if (r.day == Weekday) r.out.paging_hours = config_time_range(value);
}

// A folder or file name of the node configuration, in the file's own form
// (UTF-8 or the system's code page), as a path of the programs.
template <auto Field>
void path_value(Reading& r, const std::string& value) {
  r.out.*Field = path_from_stored_text(value, r.form);
}

void door_dir(Reading& r, const std::string& value) {
  r.out.door_dir = door_dir_value(path_from_stored_text(value, r.form));
}

// 0 leaves the value as it was.
void inactivity_timeout(Reading& r, const std::string& value) {
  const int16_t t = config_number(value);
  if (t != 0) r.out.inactivity_timeout = t;
}

// The first custom drop file that opens is the one read; none in local mode.
void custom_file_name(Reading& r, const std::string& value) {
  r.out.custom_file_name = path_from_stored_text(value, r.form);
  if (!r.custom.stream && !r.out.local_mode) {
    std::string found;
    r.custom.stream = open_custom_file(r.out.custom_file_name, r.out.bbs_dir, found);
    if (r.custom.stream) custom_drop_begin(r.out.custom_drop, found);
  }
}

// Each line takes the custom drop file's next line, of the type it names.
void custom_file_line(Reading& r, const std::string& value) {
  if (!r.custom.stream) return;
  std::string data;
  if (next_custom_line(*r.custom.stream, data)) {
    custom_drop_apply(r.out.custom_drop, value, data);
    if (lower_ascii(value) == "node") r.custom.node_given = true;
  }
}

void no_dtr_disable(Reading& r, const std::string&) {
  r.out.no_dtr_disable = true;
  r.out.disable_bits |= 128;
}

// UTF8 yes or no forces the caller's character set; without it the kit asks
// the terminal.
void utf8_setting(Reading& r, const std::string& value) {
  yes_no<&KitConfig::utf8>(r, value);
  r.out.utf8_given = true;
}

// The keywords (lower case) in the kit's order, each with its value form and
// field, and whether the value is a path; the last one is ours.
struct KeywordRule {
  std::string_view keyword;
  Apply apply;
  bool path = false;
};

constexpr KeywordRule kKeywords[] = {
    {"node", number<&KitConfig::node>},
    {"bbsdir", path_value<&KitConfig::bbs_dir>, true},
    {"doordir", door_dir, true},
    {"logfilename", path_value<&KitConfig::log_file_name>, true},
    {"disablelogging", presence<&KitConfig::disable_logging>},
    {"sundaypaginghours", paging_hours<0>},
    {"mondaypaginghours", paging_hours<1>},
    {"tuesdaypaginghours", paging_hours<2>},
    {"wednesdaypaginghours", paging_hours<3>},
    {"thursdaypaginghours", paging_hours<4>},
    {"fridaypaginghours", paging_hours<5>},
    {"saturdaypaginghours", paging_hours<6>},
    {"maximumdoortime", number<&KitConfig::maximum_door_time>},
    {"sysopname", name_text<&KitConfig::sysop_name>},
    {"systemname", name_text<&KitConfig::system_name>},
    {"swappingdisable", presence<&KitConfig::swapping_disable>},
    {"swappingdir", path_value<&KitConfig::swapping_dir>, true},
    {"swappingnoems", presence<&KitConfig::swapping_no_ems>},
    {"lockedbps", long_number<&KitConfig::locked_bps>},
    {"serialport", number<&KitConfig::serial_port>},
    {"customfilename", custom_file_name, true},
    {"customfileline", custom_file_line},
    {"inactivitytimeout", inactivity_timeout},
    {"pageduration", number<&KitConfig::page_duration>},
    {"chatusercolour", colour<&KitConfig::chat_user_colour>},
    {"chatsysopcolour", colour<&KitConfig::chat_sysop_colour>},
    {"filelisttitlecolour", colour<&KitConfig::file_list_title_colour>},
    {"filelistnamecolour", colour<&KitConfig::file_list_name_colour>},
    {"filelistsizecolour", colour<&KitConfig::file_list_size_colour>},
    {"filelistdescriptioncolour", colour<&KitConfig::file_list_description_colour>},
    {"filelistofflinecolour", colour<&KitConfig::file_list_offline_colour>},
    {"personality", text<&KitConfig::personality>},
    {"nofossil", presence<&KitConfig::no_fossil>},
    {"portaddress", hex_number<&KitConfig::port_address>},
    {"portirq", number<&KitConfig::port_irq>},
    {"receivebuffer", number<&KitConfig::receive_buffer>},
    {"transmitbuffer", number<&KitConfig::transmit_buffer>},
    {"pagepromptcolour", colour<&KitConfig::page_prompt_colour>},
    {"localmode", presence<&KitConfig::local_mode>},
    {"popupmenutitlecolour", colour<&KitConfig::popup_menu_title_colour>},
    {"popupmenubordercolour", colour<&KitConfig::popup_menu_border_colour>},
    {"popupmenutextcolour", colour<&KitConfig::popup_menu_text_colour>},
    {"popupmenukeycolour", colour<&KitConfig::popup_menu_key_colour>},
    {"popupmenuhighlightcolour", colour<&KitConfig::popup_menu_highlight_colour>},
    {"popupmenuhighkeycolour", colour<&KitConfig::popup_menu_high_key_colour>},
    {"nofifo", presence<&KitConfig::no_fifo>},
    {"fifotriggersize", number<&KitConfig::fifo_trigger_size>},
    {"disabledtr", text<&KitConfig::disable_dtr>},
    {"nodtrdisable", no_dtr_disable},
    {"utf8", utf8_setting},
};

const KeywordRule* find_keyword(std::string_view key) {
  for (const KeywordRule& rule : kKeywords)
    if (key == rule.keyword) return &rule;
  return nullptr;
}

// The keyword as the file has it in the kit's own spelling, for messages.
std::string keyword_name(std::string_view lower) {
  static constexpr std::string_view kNames[] = {"BBSDir", "DoorDir", "LogFileName", "SwappingDir",
                                                "CustomFileName"};
  for (std::string_view name : kNames)
    if (lower_ascii(name) == lower) return std::string(name);
  return std::string(lower);
}

// True when the value on `pieces[i]` goes on past the line's limit: the read
// took all it may and ended neither the line nor the value (a comment or the
// line end), and the next piece goes on with more than blanks before its own
// comment or line end.
bool value_goes_on(const std::vector<std::string>& pieces, std::size_t i) {
  const std::string& piece = pieces[i];
  if (piece.size() < kKitConfigLineChars || piece.find_first_of("\r\n;") != std::string::npos)
    return false;
  if (i + 1 >= pieces.size()) return false;
  const std::string& next = pieces[i + 1];
  const std::size_t end = std::min(next.find_first_of("\r\n;"), next.size());
  for (std::size_t k = 0; k < end; ++k)
    if (!is_blank(next[k])) return true;
  return false;
}

}  // namespace

bool read_kit_config(const std::string& path, KitConfig& out) {
  auto open_file = [](const std::string& p) -> std::unique_ptr<Stream> {
    FileInfo info;
    if (p.empty() || (file_calls().stat(p.c_str(), info) == 0 && info.directory)) return nullptr;
    return open_stream(p, "rt");
  };
  auto f = open_file(path);
  if (!f) {
    const std::size_t cut = path.find_last_of("/\\:");
    if (cut != std::string::npos) f = open_file(path.substr(cut + 1));
  }
  if (!f) return false;

  // The whole file first: its text is judged as one (UTF-8 or the system's
  // code page), and a path line is known to go on past the line's limit.
  std::vector<std::string> pieces;
  std::string text;
  std::string piece;
  while (f->read_line(piece, kKitConfigLineChars)) {
    text += piece;
    pieces.push_back(std::move(piece));
  }
  // A file that could not be read to its end (an I/O error, or far too long
  // to be a configuration file) is one that cannot be used.
  if (f->read_failed()) return false;
  f.reset();

  out = KitConfig{};
  out.read = true;
  Reading r{out, today(), judge_file_text(text), {}};
  // The byte-order mark of a UTF-8 file is no part of its first keyword.
  if (!pieces.empty() && pieces[0].compare(0, kUtf8Bom.size(), kUtf8Bom) == 0)
    pieces[0].erase(0, kUtf8Bom.size());
  const std::size_t name_at = path.find_last_of("/\\:");
  const std::string file_name = name_at == std::string::npos ? path : path.substr(name_at + 1);
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    std::string line = pieces[index];
    // A CR, LF or semicolon ends what counts of the line.
    const std::size_t end = line.find_first_of("\r\n;");
    if (end != std::string::npos) line.resize(end);
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) continue;
    std::size_t k = i;
    while (k < line.size() && !is_blank(line[k])) ++k;
    const std::string_view keyword =
        std::string_view(line).substr(i, std::min<std::size_t>(k - i, 32));
    const KeywordRule* rule = find_keyword(lower_ascii(keyword));
    if (!rule) {
      out.unknown_keywords.emplace_back(keyword);
      continue;
    }
    while (k < line.size() && is_blank(line[k])) ++k;
    std::size_t e = line.size();
    while (e > k && is_blank(line[e - 1])) --e;
    const std::string value = line.substr(k, e - k);

    // A path cut at the line's limit would name another folder or file: the
    // setting is refused, never taken cut.
    if (rule->path && value_goes_on(pieces, index)) {
      if (out.refused.empty())
        out.refused = file_name + ": " + keyword_name(rule->keyword) + " is longer than the " +
                      std::to_string(kKitConfigLineChars) +
                      " characters a line of the file may have; the path would be cut, so it "
                      "is refused. Move the folder to a shorter path";
      continue;
    }
    rule->apply(r, value);
  }

  if (r.custom.stream) {
    DropInfo& d = out.custom_drop;
    if (!r.custom.node_given) d.node = out.node > 0 ? out.node : 1;
    custom_drop_finish(d);
    // SysopName and SystemName count after the whole file, over the custom file's.
    if (!out.sysop_name.empty()) d.sysop_name = out.sysop_name;
    if (!out.system_name.empty()) d.system_name = out.system_name;
    out.custom_drop_found = true;
  }
  return true;
}
