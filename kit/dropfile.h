// The caller's BBS drop file: what the kit learns of the caller (name, time
// left, node, terminal) from the file that the BBS wrote for the door.
#pragma once

#include <cstdint>
#include <string>

#include "kit/config.h"

struct DropInfo {
  std::string format;     // which drop file was read, e.g. "DOOR.SYS"
  std::string path;       // where it was found
  std::string user_name;  // at most 35 characters
  std::string alias;
  std::string location;
  int time_left_minutes = 0;
  int node = 0;
  bool local = false;  // the BBS says the caller sits at the console
  bool ansi = false, avatar = false, rip = false;
  int screen_length = 24;
  int security = 0;
  std::string sysop_name, system_name;
  int comm_type = -1;    // DOOR32.SYS: 0 local, 1 serial, 2 telnet
  int comm_handle = -1;  // DOOR32.SYS: the inherited descriptor
};

// Looks for a drop file in config.bbs_dir, then the current directory. Gives
// false with a message for the sysop in `error` when none can be used.
bool read_drop_file(const KitConfig& config, int node, DropInfo& out, std::string& error);

// Writes back what the BBS expects after the door (the time left, for the
// formats that carry it), atomically: a temporary file renamed over the old one.
// Formats that need nothing written are left untouched. Gives false on failure.
bool write_back_drop_file(const DropInfo& info, int minutes_left);
