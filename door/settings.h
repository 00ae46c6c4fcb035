// The door's reader of its settings file KELPO.CFG: the host directory, the
// turns per day and the news flag, three DOS text lines.
#pragma once

#include <cstdint>

// Fills door.host_dir, door.turns_per_day and door.news_enabled. Gives 0 on
// success, 1 when the file is missing, held past the wait, or empty.
int16_t read_settings();
