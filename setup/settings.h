// The settings file KELPO.CFG in the utility's own directory: loading it at
// start-up (with defaults) and writing it at the end of the dialogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Fills host_dir, turns_per_day and news_enabled of run_state from KELPO.CFG;
// a missing file or line gives the defaults (default_host_dir, 1, 1). The
// numbers are taken as they stand, without a range check.
void load_settings();

// Writes KELPO.CFG's three lines (directory, turns, news), each with a DOS
// line end, in one go: into KELPO.$$$ beside it, which then replaces it in one
// rename (in place when no new file can be made there). KELPO.$$$ is this
// run's own while it lasts: another run's is waited for, and one that no run
// holds is a left-over. Gives true on success, false when the file is
// read-only (no write bit, or not writable by this user), cannot be created,
// not all of it could be written, or another run kept KELPO.$$$ for the whole
// wait; the old file is then left as it was (unless it was being written in
// place).
bool write_settings(std::string_view dir, int16_t turns, int16_t news);

struct KelpoCfg;
// The host folder of a KELPO.CFG as the utility keeps it (the form KELPOCFG
// writes and the sysop types: the system's code page): a file saved in UTF-8
// gives its folder in that code page.
std::string stored_host_dir(const KelpoCfg& cfg);
