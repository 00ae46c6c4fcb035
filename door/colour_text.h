// Texts in the host game's colour codes (a backtick and one code character) on
// the caller's screen, and the door's RIPscrip scene.
#pragma once

#include <string>

// Sends the two RIP lines when host info line 6 holds 2.
void show_rip_screen(const std::string& text);
