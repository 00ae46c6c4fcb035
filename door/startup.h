// The door's entry and the spine of one run: the command line, the settings,
// the kit's set-up, the title screen, the three gates and the way out.
#pragma once

#include <string>

// The whole run; gives the exit code of the ways out before the kit starts and
// never returns once the kit is running.
int door_main(int argc, char** argv);

// The three gates in order (no bones, too few bones for the fee, no turn left
// today); the first that stops the player shows its notice, otherwise the
// school opens. Returns when the notice or the visit is over.
void pass_gates();
// The node argument: the last word, the program path included, whose second
// character is "N" in either case; its text from the fourth character on goes
// to `node_text` (the first three are dropped whatever they are). Gives false
// when no word is one.
bool find_node_argument(int argc, const char* const* argv, std::string& node_text);
// `program_dir` from the program path: up to and including its last "/" or
// "\", a relative one made absolute against the current directory; the
// running executable's directory when the path has none.
std::string program_dir_from(const char* program_path);
