// One visit as the stand-in host plays it: the node's files for the door, the
// door started from the module menu, and afterwards the player's notes applied
// and shown, then the news. Every host file is held as the door holds it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host_players.h"

inline constexpr std::size_t kNoteRecordSize = 715;

// The players file inside the host directory.
std::string players_path(const std::string& host_dir);

// Text with the host's colour codes as the screen shows it: "`n" a line break
// (CR LF), the fifteen colour codes as ANSI colours (none when !ansi), any other
// backtick pair dropped.
std::string render_coded(std::string_view text, bool ansi);

// INFO.<node>: lines 1 to 22 about the player.
std::vector<std::string> info_lines(const HostPlayer& player);
bool write_info(const std::string& path, const HostPlayer& player);
// DOG<node>.CFG: Node, BBSDir, when not 0 InactivityTimeout, and UTF8 Yes
// (utf8 1) or UTF8 No (0); with -1 the door asks the caller's terminal.
bool write_node_config(const std::string& path, int node, const std::string& bbs_dir,
                       int inactivity_timeout, int utf8 = -1);
// The caller's drop file: DOOR.SYS (52 lines) or DOOR32.SYS (comm type 2 and
// the socket's descriptor number when socket_fd >= 0, else 0 and -1).
bool write_door_sys(const std::string& path, const HostPlayer& player, int node, bool ansi,
                    int minutes_left);
bool write_door32_sys(const std::string& path, const HostPlayer& player, int node, int socket_fd,
                      int minutes_left);

// 3RDPARTY.MNU: two lines per module, its command line and its item text.
struct MenuEntry {
  std::string command;
  std::string item;
};
std::vector<MenuEntry> read_menu(const std::string& host_dir);
// The command line split at blanks, each "*" replaced by the node number.
std::vector<std::string> command_words(const std::string& command, int node);

// One record of a NOTE file.
struct HostNote {
  std::string code1, code2, code3, heading, body;
};
HostNote parse_note(const uint8_t* record);
// The whole records of `bytes` and the count of bytes of a torn tail.
std::vector<HostNote> parse_notes(const std::string& bytes, std::size_t& torn_tail);

struct VisitOptions {
  std::string host_dir;  // with its trailing "/"
  int node = 0;
  std::string user_name;
  std::string drop = "DOOR.SYS";  // or DOOR32.SYS
  int socket_fd = -1;             // the caller's socket, for DOOR32.SYS
  std::string bbs_dir;            // where the drop file goes; empty: <host>/NODE<n>/
  int module = 1;                 // which menu entry to start, from 1
  int inactivity_timeout = 0;     // written to DOG<node>.CFG when not 0
  int utf8 = -1;                  // UTF8 No (0) or Yes (1) in DOG<node>.CFG; -1 none
  int minutes_left = 60;
  bool keep_notes = false;  // leave NOTE.<n> as the door wrote it
  bool ansi = true;         // colours on the host's own screens
  bool show_news = true;
};

// The whole visit; gives the door's exit code, or 100 and more when the host
// could not play its part (no such player, no menu entry, files not written).
int host_visit(const VisitOptions& options);

// Reads NOTE.<n> of the player, applies every code of every whole record and
// shows the notes; empties the file unless `keep` (a torn tail, which no door
// of ours leaves, is reported and dropped with the records). Gives the count
// of notes applied, or -1 when the player is unknown.
int apply_player_notes(const std::string& host_dir, const std::string& user_name, bool keep,
                       bool ansi);
// Shows DOG.NWS (the last max_lines lines).
void show_news(const std::string& host_dir, bool ansi, std::size_t max_lines);
