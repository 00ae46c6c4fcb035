// Texts in the host game's colour codes (a backtick and one code character) on
// the caller's screen, and the door's RIPscrip scene.
#pragma once

#include <string>

// The PC text attribute of a colour code character ('1' to '9', '0', '!', '@',
// '#', '$', '%'), or -1 for a character that names no colour.
int colour_code_attribute(char code);
// The colour code ("`1" ... "`%") of colour number 1 to 15; empty for others.
std::string colour_code_text(int colour);

// Shows `text` through the kit's character display, setting the attribute at
// each colour code. The caller's text loses its trailing line end and blanks
// first. Codes outside the table, a lone backtick at the end and control bytes
// (without_controls) show nothing.
void show_coded_text(std::string& text);

// Sends the two RIP lines, the second carrying `text`, when host info line 6
// holds 2; sends nothing otherwise.
void show_rip_screen(const std::string& text);
