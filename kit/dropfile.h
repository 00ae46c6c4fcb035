// The caller's BBS drop file: what the kit learns of the caller (name, time
// left, node, terminal) from the file that the BBS wrote for the door.
//
// Search: the custom drop file of the node configuration file comes first when
// it was opened. Otherwise BBSDir (when given) and then the current directory
// are searched, each for these files in this order, the names matched without
// regard to letter case (of several spellings the newest; see find_file_any_case):
//   DOOR32.SYS    11 lines; the only one that names the line (comm type, handle)
//   DOOR.SYS      52 lines, or the original 31
//   EXITINFO.BBS  binary (RA 2.x, RA 1.x, QuickBBS; told apart by size), with
//                 DORINFO1.DEF beside it for the sysop, the BBS and the port;
//                 before DORINFOn.DEF because RA writes both and this one says more
//   DORINFOn.DEF  n from the node (1-9, then A-Z for 10-35), then the decimal
//                 node, then DORINFO1.DEF
//   CHAIN.TXT     WWIV's numbering
//   SFDOORS.DAT   also SFMAIN.DAT, SFFILE.DAT, SFMESS.DAT, SFSYSOP.DAT
//   CALLINFO.BBS
// The first file found decides: when it is short or malformed the read fails
// with a message, rather than falling back to an older file of another kind.
// A text file must hold its base layout up to the last line the kit reads
// (DOOR.SYS 31, DOOR32.SYS 11, DORINFOn.DEF 12, CHAIN.TXT 23, SFDOORS.DAT 32,
// CALLINFO.BBS 35); later lines (DOOR.SYS 32-52, SFDOORS.DAT 33-39) are used
// when present. Lines may end in CR LF or LF. Local play is what each format
// says it is: COM0 (DOOR.SYS, DORINFOn.DEF), comm type 0 (DOOR32.SYS), speed 0
// (EXITINFO.BBS, SFDOORS.DAT, custom), remote 0 or KB (CHAIN.TXT), baud code 5
// or LOCAL (CALLINFO.BBS). DOOR.SYS's COM0:STDIO, COM0:SOCKET<n> and
// COM0:HANDLE<n> are not local: they name the remote caller's line (standard
// input and output, a telnet socket, a serial handle).
//
// Write-back at exit: DOOR.SYS gets the time left on lines 18 (seconds, at most
// 32767) and 19 (minutes). Every other format is left untouched: DOOR32.SYS,
// DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT and CALLINFO.BBS are not read back by the
// BBS packages, and what RA makes of EXITINFO.BBS's TimeLimit on return is not
// known well enough to risk the caller's time on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_failure.h"

struct DropInfo {
  std::string format;         // which drop file was read, e.g. "DOOR.SYS", "DORINFO3.DEF", "custom"
  std::string path;           // where it was found, as a whole path
  std::string user_name;      // at most 35 characters (the real name where there are two)
  std::string alias;          // at most 35 characters; empty when the format has none
  std::string location;       // at most 25 characters
  int time_left_minutes = 0;  // 0 to 32767: a larger figure is held at 32767, never wrapped
  bool time_given = false;    // the file gave a time left (a custom file may have no time line)
  bool time_used_up = false;  // the time left it gave was 0 or below
  int node = 0;
  bool local = false;  // the BBS says the caller sits at the console
  bool ansi = false, avatar = false, rip = false;
  int screen_length = 24;
  int security = 0;
  std::string sysop_name, system_name;  // at most 39 characters each
  // DOOR32.SYS: 0 local, 1 serial, 2 telnet; DOOR.SYS's COM0:HANDLE<n> 1 and
  // COM0:SOCKET<n> 2; -1 otherwise.
  int comm_type = -1;
  int comm_handle = -1;         // with comm_type 1 or 2: the inherited descriptor
  int32_t baud = 0;             // the port speed; 0 when local
  int com_port = 0;             // serial port counting from 1; 0 for none
  bool page_pausing = true;     // pause at each screen page
  bool screen_clearing = true;  // the caller's screen may be cleared
  int line_count = 0;           // text formats: the lines the file held (DOOR.SYS: 31 or 52 form)
  bool written_back = false;    // the BBS reads the file back after the door (DOOR.SYS)
};

// Gives `custom_drop` when the node configuration opened one (null: none), else
// looks for a drop file as described above, in `bbs_dir` (the configuration's
// BBSDir; empty: none) and then the current directory. `node` picks
// DORINFOn.DEF and is the node of the formats that carry none (below 1: node
// 1). Gives false with a message for the sysop in `error` (naming the file and
// what is wrong) when none can be used, and in *kind (when given) why: missing
// when there is none, malformed when the one found is not in its format, or
// the kind of the failed open.
bool read_drop_file(const std::string& bbs_dir, const DropInfo* custom_drop, int node,
                    DropInfo& out, std::string& error, FailureKind* kind = nullptr);

// Writes back what the BBS expects after the door (see above), atomically: a
// temporary file beside the drop file, flushed to disk, then renamed over it, so
// that a failure leaves the old file whole. Gives true when nothing needed
// writing or the write succeeded, false when the file could not be rewritten;
// then `why`, when given, says at which step and with which system error
// (malformed, without an error, when the file itself was not what the kit
// had read).
bool write_back_drop_file(const DropInfo& info, int minutes_left, FileFailure* why = nullptr);

// Finds `name` in `dir` ("" for the current directory) without regard to letter
// case. Where several spellings are there (a fresh door.sys beside a stale
// DOOR.SYS) the newest by modification time is taken; of files as new as each
// other the exact name, else the first in name order. A folder that cannot be
// listed gives the exact name only. Gives the path, or an empty text when there
// is no such regular file.
std::string find_file_any_case(const std::string& dir, const std::string& name);
// `path` as a whole path against the current folder (see whole_path), or as
// it is when the current folder cannot be had.
std::string whole_path_here(const std::string& path);
