// The configuration dialogue: the host game's directory, turns per day and
// news, saved to KELPO.CFG for the door.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Runs the dialogue once. Gives true to go back to the main menu, false when
// the settings file could not be written and the utility must end with exit
// code 1.
bool configure();

// The separator a typed directory gets when it ends in neither "/" nor "\":
// the system's own, as its paths are written there.
#ifdef _WIN32
inline constexpr char typed_dir_separator = '\\';
#else
inline constexpr char typed_dir_separator = '/';
#endif

// Asks for the host directory; an empty answer keeps host_dir. The answer in
// dest always ends in "/" or "\" (typed_dir_separator is added when it ends in
// neither).
void ask_host_dir(std::string& dest);

// True when DOG.EXE cannot be opened in the given directory.
bool dog_exe_missing(std::string_view dir);

// Keep the current turns and news? Enter is yes; other keys redraw the question.
bool ask_use_defaults();

// The typed turns value (Enter: the current one), not yet range-checked.
int16_t ask_turns_per_day();

// Whether the door writes news: 1 or 0.
int16_t ask_news_enabled();
