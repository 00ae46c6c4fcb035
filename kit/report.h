// Lines for the sysop on standard error, where the kit and the door say what
// ended a run before the caller saw anything, or what could not be recorded
// in the log. Each line begins with the program's name, so that a BBS's own
// record or a shell shows whose line it is.
//
// Where standard error may reach the caller (an inetd-style start on a
// socket, a terminal that is the caller's line), a line shows the caller no
// path of the installation: each path in it keeps only its last part.
#pragma once

#include <string>
#include <string_view>

// Writes "<program name>: <line>" and a line end on standard error. The
// program name is the one set below; before it is set, the running program
// file's name without its folder and extension.
void report_on_stderr(std::string_view line);
// The name every line begins with from now on (the door's name and version).
void report_set_name(std::string_view name);
// `line` with each whole path cut to its last part: a word that begins at a
// root or a drive ("/opt/dogworld/DOG2.CFG", "C:\DOGWORLD\") keeps what
// follows its last separator (a folder that ends in one keeps its own name and
// that separator). Other words, relative paths among them, stay as they are.
std::string without_installation_paths(std::string_view line);
