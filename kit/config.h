// The node configuration file that the host game keeps for each node: one
// keyword and its value per line, comments after a semicolon. The kit reads it
// during its initialisation when the door sets the configuration-file hook.
#pragma once

#include <cstdint>
#include <string>

// What the kit takes from the node configuration file.
struct KitConfig {
  bool read = false;               // a file was read
  int16_t node = -1;               // Node; -1 when not given
  std::string bbs_dir;             // BBSDir: where the drop file is looked for first
  std::string door_dir;            // DoorDir: made the current directory
  std::string log_file_name;       // LogFileName
  bool disable_logging = false;    // DisableLogging
  int16_t inactivity_timeout = 0;  // InactivityTimeout; 0 leaves the kit's own
  bool local_mode = false;         // LocalMode
  std::string sysop_name;          // SysopName, at most 39 characters
  std::string system_name;         // SystemName, at most 39 characters
  std::string custom_file_name;    // CustomFileName
  bool utf8 = false;               // UTF8: the caller's terminal decodes UTF-8
};

// Reads `path` into `out`. Gives false when the file cannot be opened, also
// under its bare name in the current directory.
bool read_kit_config(const std::string& path, KitConfig& out);
