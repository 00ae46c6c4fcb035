// Reader of the node configuration file and driver of the custom drop file it
// may describe; see config.h.
#include "kit/config.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/text.h"
#include "kit/config_values.h"
#include "kit/dropfile_custom.h"
#include "platform/clock.h"
#include "platform/stream.h"

namespace {

int weekday_override = -1;

int today() {
  if (weekday_override >= 0) return weekday_override;
  time_t now = static_cast<time_t>(the_clock().seconds());
  tm local{};
  localtime_r(&now, &local);
  return local.tm_wday;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The keywords in the kit's order; the index is what the reader switches on.
enum Keyword {
  kNode,
  kBbsDir,
  kDoorDir,
  kLogFileName,
  kDisableLogging,
  kSundayPagingHours,
  kMondayPagingHours,
  kTuesdayPagingHours,
  kWednesdayPagingHours,
  kThursdayPagingHours,
  kFridayPagingHours,
  kSaturdayPagingHours,
  kMaximumDoorTime,
  kSysopName,
  kSystemName,
  kSwappingDisable,
  kSwappingDir,
  kSwappingNoEms,
  kLockedBps,
  kSerialPort,
  kCustomFileName,
  kCustomFileLine,
  kInactivityTimeout,
  kPageDuration,
  kChatUserColour,
  kChatSysopColour,
  kFileListTitleColour,
  kFileListNameColour,
  kFileListSizeColour,
  kFileListDescriptionColour,
  kFileListOfflineColour,
  kPersonality,
  kNoFossil,
  kPortAddress,
  kPortIrq,
  kReceiveBuffer,
  kTransmitBuffer,
  kPagePromptColour,
  kLocalMode,
  kPopupMenuTitleColour,
  kPopupMenuBorderColour,
  kPopupMenuTextColour,
  kPopupMenuKeyColour,
  kPopupMenuHighlightColour,
  kPopupMenuHighKeyColour,
  kNoFifo,
  kFifoTriggerSize,
  kDisableDtr,
  kNoDtrDisable,
  kUtf8,  // ours, beside the kit's 49
  kKeywordCount
};

constexpr const char* kKeywords[kKeywordCount] = {"node",
                                                  "bbsdir",
                                                  "doordir",
                                                  "logfilename",
                                                  "disablelogging",
                                                  "sundaypaginghours",
                                                  "mondaypaginghours",
                                                  "tuesdaypaginghours",
                                                  "wednesdaypaginghours",
                                                  "thursdaypaginghours",
                                                  "fridaypaginghours",
                                                  "saturdaypaginghours",
                                                  "maximumdoortime",
                                                  "sysopname",
                                                  "systemname",
                                                  "swappingdisable",
                                                  "swappingdir",
                                                  "swappingnoems",
                                                  "lockedbps",
                                                  "serialport",
                                                  "customfilename",
                                                  "customfileline",
                                                  "inactivitytimeout",
                                                  "pageduration",
                                                  "chatusercolour",
                                                  "chatsysopcolour",
                                                  "filelisttitlecolour",
                                                  "filelistnamecolour",
                                                  "filelistsizecolour",
                                                  "filelistdescriptioncolour",
                                                  "filelistofflinecolour",
                                                  "personality",
                                                  "nofossil",
                                                  "portaddress",
                                                  "portirq",
                                                  "receivebuffer",
                                                  "transmitbuffer",
                                                  "pagepromptcolour",
                                                  "localmode",
                                                  "popupmenutitlecolour",
                                                  "popupmenubordercolour",
                                                  "popupmenutextcolour",
                                                  "popupmenukeycolour",
                                                  "popupmenuhighlightcolour",
                                                  "popupmenuhighkeycolour",
                                                  "nofifo",
                                                  "fifotriggersize",
                                                  "disabledtr",
                                                  "nodtrdisable",
                                                  "utf8"};

int find_keyword(const std::string& key) {
  for (int k = 0; k < kKeywordCount; ++k)
    if (key == kKeywords[k]) return k;
  return -1;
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
    if (v && *v) dirs.push_back(v);
  }
  for (const auto& d : dirs) {
    const std::string p = find_file_any_case(d, name);
    if (p.empty()) continue;
    if (auto s = open_stream(p, "rt")) {
      std::error_code ec;
      const auto whole = std::filesystem::absolute(p, ec);
      path = ec ? p : whole.lexically_normal().string();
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

}  // namespace

void set_config_weekday(int day) {
  weekday_override = day;
}

bool read_kit_config(const std::string& path, KitConfig& out) {
  auto open_file = [](const std::string& p) -> std::unique_ptr<Stream> {
    std::error_code ec;
    if (p.empty() || std::filesystem::is_directory(p, ec)) return nullptr;
    return open_stream(p, "rt");
  };
  auto f = open_file(path);
  if (!f) {
    const std::size_t cut = path.find_last_of("/\\:");
    if (cut != std::string::npos) f = open_file(path.substr(cut + 1));
  }
  if (!f) return false;

  out = KitConfig{};
  out.read = true;
  const int day = today();
  CustomFile custom;
  std::string line;
  while (f->read_line(line, 256)) {
    // A CR, LF or semicolon ends what counts of the line.
    const std::size_t end = line.find_first_of("\r\n;");
    if (end != std::string::npos) line.resize(end);
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) continue;
    std::size_t k = i;
    while (k < line.size() && !is_blank(line[k])) ++k;
    const int key =
        find_keyword(lower(std::string_view(line).substr(i, std::min<std::size_t>(k - i, 32))));
    if (key < 0) continue;
    while (k < line.size() && is_blank(line[k])) ++k;
    std::size_t e = line.size();
    while (e > k && is_blank(line[e - 1])) --e;
    const std::string value = line.substr(k, e - k);

    switch (key) {
      case kNode:
        out.node = config_number(value);
        break;
      case kBbsDir:
        out.bbs_dir = value;
        break;
      case kDoorDir:
        out.door_dir = door_dir_value(value);
        break;
      case kLogFileName:
        out.log_file_name = value;
        break;
      case kDisableLogging:
        out.disable_logging = true;
        break;
      case kSundayPagingHours:
      case kMondayPagingHours:
      case kTuesdayPagingHours:
      case kWednesdayPagingHours:
      case kThursdayPagingHours:
      case kFridayPagingHours:
      case kSaturdayPagingHours:
        if (key - kSundayPagingHours == day) out.paging_hours = config_time_range(value);
        break;
      case kMaximumDoorTime:
        out.maximum_door_time = config_number(value);
        break;
      case kSysopName:
        out.sysop_name = first_chars(value, 39);
        break;
      case kSystemName:
        out.system_name = first_chars(value, 39);
        break;
      case kSwappingDisable:
        out.swapping_disable = true;
        break;
      case kSwappingDir:
        out.swapping_dir = value;
        break;
      case kSwappingNoEms:
        out.swapping_no_ems = true;
        break;
      case kLockedBps:
        out.locked_bps = config_long_number(value);
        break;
      case kSerialPort:
        out.serial_port = config_number(value);
        break;
      case kCustomFileName:
        out.custom_file_name = value;
        if (!custom.stream && !out.local_mode) {
          std::string found;
          custom.stream = open_custom_file(value, out.bbs_dir, found);
          if (custom.stream) custom_drop_begin(out.custom_drop, found);
        }
        break;
      case kCustomFileLine:
        if (custom.stream) {
          std::string data;
          if (next_custom_line(*custom.stream, data)) {
            custom_drop_apply(out.custom_drop, value, data);
            if (lower(value) == "node") custom.node_given = true;
          }
        }
        break;
      case kInactivityTimeout: {
        const int16_t t = config_number(value);
        if (t != 0) out.inactivity_timeout = t;
        break;
      }
      case kPageDuration:
        out.page_duration = config_number(value);
        break;
      case kChatUserColour:
        out.chat_user_colour = config_colour(value);
        break;
      case kChatSysopColour:
        out.chat_sysop_colour = config_colour(value);
        break;
      case kFileListTitleColour:
        out.file_list_title_colour = config_colour(value);
        break;
      case kFileListNameColour:
        out.file_list_name_colour = config_colour(value);
        break;
      case kFileListSizeColour:
        out.file_list_size_colour = config_colour(value);
        break;
      case kFileListDescriptionColour:
        out.file_list_description_colour = config_colour(value);
        break;
      case kFileListOfflineColour:
        out.file_list_offline_colour = config_colour(value);
        break;
      case kPersonality:
        out.personality = value;
        break;
      case kNoFossil:
        out.no_fossil = true;
        break;
      case kPortAddress:
        out.port_address = config_hex_number(value);
        break;
      case kPortIrq:
        out.port_irq = config_number(value);
        break;
      case kReceiveBuffer:
        out.receive_buffer = config_number(value);
        break;
      case kTransmitBuffer:
        out.transmit_buffer = config_number(value);
        break;
      case kPagePromptColour:
        out.page_prompt_colour = config_colour(value);
        break;
      case kLocalMode:
        out.local_mode = true;
        break;
      case kPopupMenuTitleColour:
        out.popup_menu_title_colour = config_colour(value);
        break;
      case kPopupMenuBorderColour:
        out.popup_menu_border_colour = config_colour(value);
        break;
      case kPopupMenuTextColour:
        out.popup_menu_text_colour = config_colour(value);
        break;
      case kPopupMenuKeyColour:
        out.popup_menu_key_colour = config_colour(value);
        break;
      case kPopupMenuHighlightColour:
        out.popup_menu_highlight_colour = config_colour(value);
        break;
      case kPopupMenuHighKeyColour:
        out.popup_menu_high_key_colour = config_colour(value);
        break;
      case kNoFifo:
        out.no_fifo = true;
        break;
      case kFifoTriggerSize:
        out.fifo_trigger_size = config_number(value);
        break;
      case kDisableDtr:
        out.disable_dtr = value;
        break;
      case kNoDtrDisable:
        out.no_dtr_disable = true;
        out.disable_bits |= 128;
        break;
      case kUtf8:
        out.utf8 = config_yes(value);
        break;
      default:
        break;
    }
  }
  // A file that could not be read to its end (an I/O error, or far too long
  // to be a configuration file) is one that cannot be used.
  if (f->read_failed()) {
    out = KitConfig{};
    return false;
  }

  if (custom.stream) {
    DropInfo& d = out.custom_drop;
    if (!custom.node_given) d.node = out.node > 0 ? out.node : 1;
    custom_drop_finish(d);
    // SysopName and SystemName count after the whole file, over the custom file's.
    if (!out.sysop_name.empty()) d.sysop_name = out.sysop_name;
    if (!out.system_name.empty()) d.system_name = out.system_name;
    out.custom_drop_found = true;
  }
  return true;
}
