// The setup utility's run-wide state and fixed texts, shared by every screen
// of KELPOCFG from the start-up checks to the farewell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Console;

// The module's display name: in the menu, on the farewell screen, in the host
// game's menu entry and in the news announcement.
inline constexpr std::string_view module_title = "Rustwag's Barkademy";
// The utility's version, shown in its banners.
inline constexpr std::string_view version_text = "2.00";
// Where the host game lives until the sysop says otherwise: the DOS game's own
// place on Windows, the usual place for an add-on package elsewhere.
#ifdef _WIN32
inline constexpr std::string_view default_host_dir = "C:\\DOGWORLD\\";
#else
inline constexpr std::string_view default_host_dir = "/opt/dogworld/";
#endif

struct SetupState {
  // The console every screen is written to and every key is read from.
  Console* console = nullptr;
  // The utility's own directory, ending in "/" or "\" (empty: the current
  // directory); KELPO.EXE and KELPO.CFG lie here.
  std::string program_dir;
  // The door's full path (absolute, with the upper-case name KELPO.EXE), as it
  // goes into the host game's menu entry.
  std::string door_program_path;
  // The host game's directory, ending in a separator: the prefix of DOG.EXE,
  // 3RDPARTY.MNU, 3RDPARTY.!!! and DOG.NWS. Empty until the settings are loaded.
  // Kept as KELPO.CFG stores it and as it was typed (on Windows the ANSI code
  // page): it becomes a path through path_from_stored_text.
  std::string host_dir;
  // Tests per player and day, as loaded or last saved (the dialogue takes 1 to 4).
  int16_t turns_per_day = 0;
  // 1: the door writes news; 0: it does not. As loaded or last saved.
  int16_t news_enabled = 0;
  // The keyboard input has ended: every question gives up without acting on
  // its answer, and the main menu is left as if Q had been pressed.
  bool input_ended = false;
};

// The one state of the run.
extern SetupState run_state;

// Puts the state back as at program start, with the given console.
void reset_run_state(Console* console);
