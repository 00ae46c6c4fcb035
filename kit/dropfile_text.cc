// Readers of the text drop files (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT,
// SFDOORS.DAT, CALLINFO.BBS), each in its published line layout.
#include <algorithm>

#include "common/text.h"
#include "kit/dropfile_formats.h"
#include "platform/stream.h"

namespace {

const std::string kEmpty;

// A text of the drop file as its fixed field keeps it: up to a NUL, at most
// `width` characters.
std::string field(const std::string& text, std::size_t width) {
  return first_chars(text_before_nul(text), width);
}

// The digits after the first "COM" (any case) of a port line: COM2:, COM2,
// COM0:SOCKET5. Gives -1 when the line does not start with COM and a digit.
int com_port_of(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (upper_text(std::string_view(text).substr(i, 3)) != "COM") return -1;
  i += 3;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
  int port = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && port < 1000)
    port = port * 10 + (text[i++] - '0');
  return port;
}

// DOOR.SYS line 1 forms that mark the port local but name the caller's line
// (written by a fork of a DOS door kit and by BBSes on Unix): COM0:STDIO, the
// caller on standard input and output; COM0:SOCKET<n>, an inherited telnet
// socket; COM0:HANDLE<n>, an inherited serial handle. True for these, with the
// line set as DOOR32.SYS would name it; false for any other line, plain COM0:
// among them (a sysop at the BBS's own console).
bool remote_line_mark(const std::string& text, DropInfo& out) {
  std::string u = upper_text(text);
  std::size_t i = 0;
  while (i < u.size() && u[i] == ' ') ++i;
  if (u.compare(i, 5, "COM0:") != 0) return false;
  const std::string mark = u.substr(i + 5);
  if (mark == "STDIO") return true;
  for (const auto& [word, type] : {std::pair<std::string, int>{"SOCKET", 2}, {"HANDLE", 1}}) {
    if (mark.rfind(word, 0) != 0 || mark.size() == word.size() || mark.size() > word.size() + 9)
      continue;
    int handle = 0;
    for (std::size_t d = word.size(); d < mark.size(); ++d) {
      if (mark[d] < '0' || mark[d] > '9') return false;
      handle = handle * 10 + (mark[d] - '0');
    }
    out.comm_type = type;
    out.comm_handle = handle;
    return true;
  }
  return false;
}

int node_or(int node) {
  return node >= 1 ? node : 1;
}

// The user name, or the alias when the name line is empty; false when both are.
bool settle_name(DropLines& f, DropInfo& out, std::size_t name_line) {
  if (out.user_name.empty()) out.user_name = out.alias;
  if (out.user_name.empty())
    return f.fail("line " + std::to_string(name_line) + " (the user's name) is empty");
  return true;
}

bool true_false(const std::string& text, bool& out) {
  const std::string u = upper_text(text);
  if (!u.empty() && u[0] == 'T') return out = true, true;
  if (!u.empty() && u[0] == 'F') return out = false, true;
  return false;
}

}  // namespace

bool parse_drop_number(std::string_view text, int32_t& out) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::size_t d = i;
  if (d < text.size() && (text[d] == '-' || text[d] == '+')) ++d;
  if (d >= text.size() || text[d] < '0' || text[d] > '9') return false;
  out = decimal_to_long(text.substr(i));
  return true;
}

int64_t decimal_held(std::string_view text) {
  constexpr int64_t kHeld = 1000000000000000;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(kHeld, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}

int clamp_minutes(int64_t minutes) {
  return static_cast<int>(std::clamp<int64_t>(minutes, 0, 32767));
}

void set_time_left(DropInfo& out, int64_t minutes) {
  out.time_given = true;
  out.time_used_up = minutes <= 0;
  out.time_left_minutes = clamp_minutes(minutes);
}

int64_t seconds_to_minutes(int64_t seconds) {
  return seconds > 0 && seconds < 60 ? 1 : seconds / 60;
}

std::string upper_text(std::string_view text) {
  return upper_ascii(text);
}

bool DropLines::load(const std::string& file_path, const std::string& format_name,
                     std::size_t max_lines, std::string& error_out) {
  path = file_path;
  format = format_name;
  error = &error_out;
  lines.clear();
  kind = FailureKind::none;
  FileFailure why;
  auto s = open_stream(path, "rt", &why);
  if (!s) {
    fail("cannot be opened for reading (" + failure_reason(why) + ")");
    kind = why.kind;
    return false;
  }
  std::string chunk;
  while (lines.size() < max_lines && s->read_line(chunk, 1024)) {
    bool ended = !chunk.empty() && chunk.back() == '\n';
    std::string line = std::move(chunk);
    std::string rest;
    while (!ended && s->read_line(rest, 1024)) ended = !rest.empty() && rest.back() == '\n';
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    lines.push_back(std::move(line));
  }
  return true;
}

bool DropLines::need(std::size_t count) {
  if (lines.size() >= count) return true;
  return fail("only " + std::to_string(lines.size()) + " line" + (lines.size() == 1 ? "" : "s") +
              "; " + format + " needs at least " + std::to_string(count));
}

const std::string& DropLines::text(std::size_t n) const {
  return n >= 1 && n <= lines.size() ? lines[n - 1] : kEmpty;
}

bool DropLines::number(std::size_t n, const char* what, int32_t& out) {
  if (parse_drop_number(text(n), out)) return true;
  return fail("line " + std::to_string(n) + " (" + what + ") is not a number: \"" +
              first_chars(text(n), 40) + "\"");
}

int32_t DropLines::number_or(std::size_t n, int32_t fallback) const {
  int32_t v;
  return parse_drop_number(text(n), v) ? v : fallback;
}

bool DropLines::time_figure(std::size_t n, const char* what, int64_t& out) {
  int32_t ignored;
  if (!number(n, what, ignored)) return false;
  out = decimal_held(text(n));
  return true;
}

bool DropLines::fail(const std::string& message) {
  if (error) *error = path + ": " + message;
  kind = FailureKind::malformed;
  return false;
}

// DOOR32.SYS: comm type, handle, baud, BBS software, record, real name, alias,
// security, minutes left, emulation, node.
bool read_door32_sys(DropLines& f, int node, DropInfo& out) {
  if (!f.need(11)) return false;
  int32_t type, emulation;
  int64_t minutes;
  if (!f.number(1, "comm type", type)) return false;
  if (type < 0 || type > 2)
    return f.fail("line 1 (comm type) is " + std::to_string(type) + ", not 0, 1 or 2");
  if (!f.time_figure(9, "minutes left", minutes)) return false;
  if (!f.number(10, "emulation", emulation)) return false;
  out.comm_type = type;
  out.comm_handle = f.number_or(2, -1);
  out.baud = f.number_or(3, 0);
  out.user_name = field(f.text(6), 35);
  out.alias = field(f.text(7), 35);
  out.security = f.number_or(8, 0);
  set_time_left(out, minutes);
  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 and anything later: ANSI at least.
  out.ansi = emulation >= 1;
  out.avatar = emulation == 2;
  out.rip = emulation == 3;
  out.node = f.number_or(11, node_or(node));
  out.local = type == 0;
  return settle_name(f, out, 6);
}

// DOOR.SYS, the GAP layout: 31 lines, or 52 with the sysop and alias lines.
bool read_door_sys(DropLines& f, int node, DropInfo& out) {
  if (!f.need(31)) return false;
  const int port = com_port_of(f.text(1));
  if (port < 0)
    return f.fail("line 1 is \"" + first_chars(f.text(1), 40) +
                  "\", not a serial port such as COM1: (not the GAP layout)");
  int64_t minutes;
  if (!f.time_figure(19, "minutes left", minutes)) return false;
  out.com_port = port;
  out.local = port == 0 && !remote_line_mark(f.text(1), out);
  out.node = f.number_or(4, node_or(node));
  // Line 5 is the locked port speed; the oldest writers put Y (locked at 19200)
  // or N (use the connect rate of line 2) there instead.
  const std::string locked = upper_text(f.text(5));
  const int32_t connect = f.number_or(2, 0);
  if (locked.find('Y') != std::string::npos)
    out.baud = 19200;
  else if (locked.find('N') != std::string::npos)
    out.baud = connect;
  else
    out.baud = f.number_or(5, connect);
  if (out.local) out.baud = 0;
  out.user_name = field(f.text(10), 35);
  out.location = field(f.text(11), 25);
  out.security = f.number_or(15, 0);
  set_time_left(out, minutes);
  const std::string graphics = upper_text(f.text(20));
  out.rip = graphics == "RIP";
  out.ansi = out.rip || (!graphics.empty() && graphics[0] == 'G');
  out.screen_length = f.number_or(21, 24);
  out.sysop_name = field(f.text(35), 39);
  out.alias = field(f.text(36), 35);
  out.line_count = static_cast<int>(f.lines.size());
  return settle_name(f, out, 10);
}

std::vector<std::string> dorinfo_names(int node) {
  std::vector<std::string> names;
  if (node >= 1 && node <= 9) {
    names.push_back("DORINFO" + std::to_string(node) + ".DEF");
  } else if (node >= 10 && node <= 35) {
    names.push_back(std::string("DORINFO") + static_cast<char>('A' + node - 10) + ".DEF");
  }
  if (node >= 10) names.push_back("DORINFO" + std::to_string(node) + ".DEF");
  if (names.empty() || names.front() != "DORINFO1.DEF") names.push_back("DORINFO1.DEF");
  return names;
}

// DORINFOn.DEF: BBS name, sysop first and last name, COMn, "<bps> BAUD,N,8,1",
// 0, caller first and last name, location, graphics, security, minutes left.
bool read_dorinfo(DropLines& f, int node, DropInfo& out) {
  if (!f.need(12)) return false;
  int64_t minutes;
  if (!f.time_figure(12, "minutes left", minutes)) return false;
  out.system_name = field(f.text(1), 39);
  std::string sysop = f.text(2);
  if (!f.text(3).empty()) sysop += " " + f.text(3);
  out.sysop_name = field(sysop, 39);
  int port = com_port_of(f.text(4));
  if (port < 0) port = f.number_or(4, 0);
  out.com_port = port;
  out.baud = f.number_or(5, 0);
  out.local = port == 0 || out.baud == 0;
  std::string name = f.text(7);
  if (!f.text(8).empty()) name += " " + f.text(8);
  out.user_name = field(name, 35);
  out.location = field(f.text(9), 25);
  // Graphics: 0 is plain text and anything else ANSI. RA means AVATAR by 2 but
  // RBBS means ANSI; ANSI is what both kinds of terminal can show.
  out.ansi = f.number_or(10, 0) != 0;
  out.security = f.number_or(11, 0);
  set_time_left(out, minutes);
  out.node = node_or(node);
  out.line_count = static_cast<int>(f.lines.size());
  return settle_name(f, out, 7);
}

// CHAIN.TXT in WWIV's own numbering: 2 alias, 3 real name, 10 screen length,
// 11 security, 14 ANSI, 15 remote, 16 seconds left, 20 baud or KB, 21 COM port,
// 22 BBS name, 23 sysop name.
bool read_chain_txt(DropLines& f, int node, DropInfo& out) {
  if (!f.need(23)) return false;
  int64_t seconds;
  if (!f.time_figure(16, "seconds left", seconds)) return false;
  out.alias = field(f.text(2), 35);
  out.user_name = field(f.text(3), 35);
  out.screen_length = f.number_or(10, 24);
  out.security = f.number_or(11, 0);
  out.ansi = f.number_or(14, 0) != 0;
  const bool keyboard = upper_text(f.text(20)).rfind("KB", 0) == 0;
  out.local = f.number_or(15, 1) == 0 || keyboard;
  out.baud = keyboard ? 0 : f.number_or(20, 0);
  out.com_port = f.number_or(21, 0);
  out.system_name = field(f.text(22), 39);
  out.sysop_name = field(f.text(23), 39);
  set_time_left(out, seconds_to_minutes(seconds));
  out.node = node_or(node);
  out.line_count = static_cast<int>(f.lines.size());
  return settle_name(f, out, 3);
}

// SFDOORS.DAT (Spitfire): 2 name, 5 baud (0 local), 6 COM port, 7 minutes left,
// 10 ANSI TRUE/FALSE, 11 security, 24 node, 32 city; 34 RIP in later versions.
bool read_sfdoors_dat(DropLines& f, int node, DropInfo& out) {
  if (!f.need(32)) return false;
  int64_t minutes;
  if (!f.time_figure(7, "minutes left", minutes)) return false;
  bool ansi;
  if (!true_false(f.text(10), ansi))
    return f.fail("line 10 (ANSI) is \"" + first_chars(f.text(10), 40) +
                  "\", neither TRUE nor FALSE");
  out.user_name = field(f.text(2), 35);
  out.baud = f.number_or(5, 0);
  out.local = out.baud == 0;
  out.com_port = f.number_or(6, 0);
  set_time_left(out, minutes);
  out.ansi = ansi;
  out.security = f.number_or(11, 0);
  out.node = f.number_or(24, node_or(node));
  out.location = field(f.text(32), 25);
  bool rip = false;
  if (true_false(f.text(34), rip) && rip) out.rip = out.ansi = true;
  out.line_count = static_cast<int>(f.lines.size());
  return settle_name(f, out, 2);
}

// CALLINFO.BBS (Wildcat! 2.x): 1 name, 2 baud code (5 local), 3 location,
// 4 security, 5 minutes left, 6 COLOR/MONO, 23 lines per page, 28 LOCAL/REMOTE,
// 29 COMn, 31 port speed, 35 node.
bool read_callinfo_bbs(DropLines& f, int node, DropInfo& out) {
  if (!f.need(35)) return false;
  int32_t code, security;
  int64_t minutes;
  if (!f.number(2, "baud code", code)) return false;
  if (!f.number(4, "security", security)) return false;
  if (!f.time_figure(5, "minutes left", minutes)) return false;
  // A writer that put two lines for the baud code shifts everything after it;
  // the colour line then no longer says COLOR or MONO.
  const std::string colour = upper_text(f.text(6));
  if (colour.empty() || (colour[0] != 'C' && colour[0] != 'M'))
    return f.fail("line 6 (COLOR or MONO) is \"" + first_chars(f.text(6), 40) + "\"");
  out.user_name = field(f.text(1), 35);
  out.location = field(f.text(3), 25);
  out.security = security;
  set_time_left(out, minutes);
  out.ansi = colour[0] == 'C';
  out.screen_length = f.number_or(23, 24);
  int port = com_port_of(f.text(29));
  out.com_port = port < 0 ? 0 : port;
  out.local = code == 5 || upper_text(f.text(28)) == "LOCAL";
  out.baud = out.local ? 0 : f.number_or(31, 0);
  out.node = f.number_or(35, node_or(node));
  out.line_count = static_cast<int>(f.lines.size());
  return settle_name(f, out, 1);
}
