// The door's reader of its settings file KELPO.CFG: the host directory, the
// turns per day and the news flag, three DOS text lines.
#pragma once

// Fills door.host_dir, door.turns_per_day and door.news_enabled. Gives false
// when the file is missing, held past the wait, or empty.
bool read_settings();
