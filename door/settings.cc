// KELPO.CFG as the door reads it; see settings.h.
#include "door/settings.h"

#include "common/text.h"
#include "door/state.h"
#include "platform/shared_open.h"

bool read_settings() {
  auto path = make_path(door.program_dir, "KELPO.CFG");
  if (!path) return false;
  auto f = open_shared(*path, "rt");
  if (!f) return false;
  std::string line;
  if (!f->read_line(line, 125)) {
    close_shared(f);
    return false;
  }
  trim_line_end(line);
  door.host_dir = line;
  if (!f->read_line(line, 125)) {
    door.turns_per_day = 1;
  } else {
    trim_line_end(line);
    int16_t t = decimal_to_int(line);
    door.turns_per_day = (t < 1 || t > 4) ? 1 : t;
  }
  if (!f->read_line(line, 125)) {
    door.news_enabled = 1;
  } else {
    trim_line_end(line);
    door.news_enabled = decimal_to_int(line);
  }
  close_shared(f);
  return true;
}
