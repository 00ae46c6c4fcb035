// The whole-file replace's ties to the system: making the temporary file,
// keeping the old file's permissions, flushing, moving the new file into place
// and removing what is left over. atomic_replace.cc holds the steps in their
// order; one implementation of these per system (atomic_replace_posix.cc,
// atomic_replace_win32.cc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Makes the temporary file new (never through a name that already stands)
// with the permission bits `mode`; gives the descriptor, or -1 with errno set.
int replace_open_temp(const std::string& path, unsigned mode);
// The old file's permissions go to the temporary file, where the system keeps
// any; failing that only they are lost.
void replace_keep_permissions(const std::string& path, int fd);
// Flushes the temporary file's contents to the disk; 0, or -1 with errno set.
int replace_sync(int fd);
// Moves the temporary file over the file; 0, or the errno value of the failure.
int replace_move(const std::string& from, const std::string& to);
// Flushes the directory of `path`, so that the move lasts; where the system
// does that with the move itself, does nothing.
void replace_sync_directory(const std::string& path);
void replace_remove(const std::string& path);

// What makes each temporary name differ: the time and the process.
uint64_t replace_name_seed();
// The characters a temporary name may be made of.
std::string_view replace_name_chars();
