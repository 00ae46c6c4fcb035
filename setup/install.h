// Install and Uninstall: the module's two-line entry in the host game's menu
// file 3RDPARTY.MNU, and its announcement in the host's news file DOG.NWS.
#pragma once

// Adds the module's entry to the menu file (offering to create the file) and
// offers to announce the module. Always returns to the main menu.
void install_module();
// Removes every entry of the module from the menu file by way of the copy
// 3RDPARTY.!!!, which then replaces the menu file in one rename.
void uninstall_module();

// KELPO.CFG must exist and DOG.EXE must lie in the directory it names.
bool install_precheck();
bool menu_file_exists();
// True when a line of the menu file contains "KELPO.EXE".
bool module_installed();
// Each gives true on success.
bool create_menu_file();
bool append_menu_entry();
// Appends the two announcement lines to DOG.NWS (creating it), or says that it failed.
void announce_module();
