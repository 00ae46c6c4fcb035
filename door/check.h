// The sysop's self-check of one node: `KELPO.EXE /CHECK /N:<node>`, run as
// the user the BBS runs the door as, goes through every file a visit on that
// node would open, opening each the way the visit opens it (above node 1 for
// reading and writing, with one attempt at the hold, let go at once), and says
// for each "ok" or what is wrong and what to do. It never makes, changes or
// keeps hold of a file: where a visit would make one, it asks whether the
// folder lets this user make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CheckLine {
  std::string name;  // what was checked: "KELPO.CFG", "host folder", "INFO.3"...
  bool ok = false;
  std::string text;  // ok: what was found; otherwise the problem and what to do
};

// True when the command line asks for the self-check (a word "/CHECK" after
// the program, in any letter case).
bool self_check_requested(int argc, const char* const* argv);

// Checks the node this program runs on (shared_node()) of the door in
// door.program_dir.
std::vector<CheckLine> run_self_check();

// The lines as printed, one per check: "<name>: ok, <text>" or
// "<name>: PROBLEM: <text>".
std::string format_check_lines(const std::vector<CheckLine>& lines);

// The exit code of the check: 0 when every line is ok, 1 otherwise.
int self_check_exit_code(const std::vector<CheckLine>& lines);

// The system's part (check_posix.cc, check_win32.cc):
// The name of the user this program runs as.
std::string check_user_name();
// True when this user may make files in the folder; otherwise `why` says why.
bool folder_lets_user_write(const std::string& dir, std::string& why);
// Why this user cannot open an existing file for reading (and, with `write`,
// writing): a text naming the reason, or empty when nothing stands in the way
// but another process's hold.
std::string refusal_reason(const std::string& path, bool write);
// What the sysop types to let this user read and write a file or a folder.
std::string advice_to_give(const std::string& path, bool folder);
