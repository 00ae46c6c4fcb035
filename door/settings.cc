// KELPO.CFG as the door reads it; see settings.h.
#include "door/settings.h"

#include "common/shared_files.h"
#include "common/text.h"
#include "door/state.h"
#include "platform/shared_open.h"

bool read_settings() {
  auto path = make_path(door.program_dir, "KELPO.CFG");
  if (!path) return false;
  auto f = open_shared(*path, "rt");
  if (!f) return false;
  const KelpoCfg cfg = read_kelpo_cfg(*f, kDoorCfgLineChars);
  close_shared(f);
  if (!cfg.has_dir) return false;
  door.host_dir = cfg.host_dir;
  door.turns_per_day = (cfg.turns_per_day < 1 || cfg.turns_per_day > 4) ? 1 : cfg.turns_per_day;
  door.news_enabled = cfg.news_enabled;
  return true;
}
