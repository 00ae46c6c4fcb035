// The door's run-wide state: the settings, the paths and the player's bones,
// set up by the start-up and used by every room of the visit. The node is the
// shared opens' (shared_node(), platform/shared_open.h), its one home.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DoorState {
  std::string program_dir;        // the door's own directory, with its trailing separator
  std::string host_dir;           // the host game's directory, used as a plain prefix
  int16_t turns_per_day = 1;      // tests a player may take per day, 1 to 4
  int16_t news_enabled = 1;       // news is written only when this is 1
  std::string daily_record_path;  // program_dir + KELPO.DAT
  int32_t bones_in_paw = 0;       // the player's bones as the door sees them now
  bool news_flash_given = false;  // the first note of a run has had its long heading
  // Failed file work already logged this run, and lines waiting for the log
  // to open (file_log.h).
  std::vector<std::string> failures_logged;
  std::vector<std::string> failures_waiting;
};

extern DoorState door;

// Puts the state back as at program start (for tests).
void reset_door_state();
