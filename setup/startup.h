// KELPOCFG from start to end: its own paths, the start-up checks, the main
// menu that leads to the dialogue and to Install and Uninstall, the farewell.

// Platform notes. The default host directory is /opt/dogworld/ (C:\DOGWORLD\ on
// Windows). Paths may use "/" or "\"; a typed directory that ends in neither
// gets the system's separator ("\" on Windows, "/" elsewhere). The door's path in the host game's
// menu entry is made absolute from the current directory, so that the host game can start the door
// from wherever it runs. Setting the environment variable KELPOCFG_NO_PAUSE=1 skips every pause
// (for scripted runs). When the keys run out (the end of a script on standard input, a terminal
// that hung up) the question in hand is given up without saving, and the utility ends as after Q:
// the farewell, exit code 0.
#pragma once

#include <string>
#include <string_view>

// The path the utility's own folder is taken from, as the door takes its own:
// the program path as started when it names a folder (./KELPOCFG.EXE, a full
// path), else the system's path of the running file, so that a start by name
// through PATH (or through a link found there) finds the utility's real
// folder, not the current one. The program path itself when the system gives
// no path.
std::string own_program_path(std::string_view program_path);

// Sets program_dir (the program path up to its last "/" or "\", empty when it
// has none) and door_program_path (program_dir and KELPO.EXE, made absolute
// against cwd when program_dir is relative; a leading "./" is dropped).
void init_program_paths(std::string_view program_path, std::string_view cwd);

// The banner, the offline question and the check for KELPO.EXE beside the
// utility. True to go on.
bool startup_checks();

// Draws the menu and acts on the keys until Q (or the end of the input). Gives
// true then, or false when an action ended the utility at once with exit code 1.
bool main_menu();

void show_farewell();

// The whole run: paths (from own_program_path), checks, settings, menu,
// farewell. Gives the exit code.
int run_setup(std::string_view program_path, std::string_view cwd);
