// KELPO.CFG as the door reads it; see settings.h.
#include "door/settings.h"

#include "common/shared_files.h"
#include "common/text.h"
#include "door/file_log.h"
#include "door/state.h"
#include "platform/path_text.h"
#include "platform/shared_open.h"  // close_shared

bool read_settings() {
  std::string path;
  auto f = open_shared_logged(door.program_dir, "KELPO.CFG", "rt", path);
  if (!f) return false;
  const KelpoCfg cfg = read_kelpo_cfg(*f, kDoorCfgLineChars);
  const bool read_failed = f->read_failed();
  close_shared(f);
  if (read_failed) log_file_step_failure(path, "read", 0);
  if (!cfg.has_dir) {
    if (!read_failed) log_file_problem(path, "read", "empty, it names no host folder");
    return false;
  }
  if (cfg.dir_cut) {
    // The rest of the folder would be taken for the turns line and the host's
    // files looked for in another folder: the settings are not used.
    log_file_problem(path, "read",
                     "its host folder is longer than the " + std::to_string(kDoorCfgLineChars) +
                         " characters the door takes, so it is refused rather than cut. Move "
                         "the host game to a shorter path");
    return false;
  }
  door.host_dir = path_from_stored_text(cfg.host_dir, cfg.form);
  door.turns_per_day = (cfg.turns_per_day < 1 || cfg.turns_per_day > 4) ? 1 : cfg.turns_per_day;
  door.news_enabled = cfg.news_enabled;
  return true;
}
