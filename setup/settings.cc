// Loading and writing KELPO.CFG for the setup utility, in the three-line
// format the door reads; see settings.h.
#include "setup/settings.h"

#include <string>

#include "common/shared_files.h"
#include "common/text.h"
#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/stream.h"
#include "setup/state.h"

namespace {

bool needs_default_dir(const std::string& dir) {
  return dir.empty() || dir[0] == '\n' || dir[0] == '\r';
}

}  // namespace

std::string stored_host_dir(const KelpoCfg& cfg) {
  return cfg.form == FileTextForm::utf8 ? stored_text_from_path(cfg.host_dir) : cfg.host_dir;
}

void load_settings() {
  const auto path = make_path(run_state.program_dir, "KELPO.CFG");
  auto file = path ? open_stream(*path, "rt") : nullptr;
  if (!file) {
    if (needs_default_dir(run_state.host_dir)) run_state.host_dir = default_host_dir;
    run_state.turns_per_day = 1;
    run_state.news_enabled = 1;
    return;
  }
  const KelpoCfg cfg = read_kelpo_cfg(*file, kSetupCfgLineChars);
  file.reset();
  run_state.host_dir = stored_host_dir(cfg);
  run_state.turns_per_day = cfg.turns_per_day;
  run_state.news_enabled = cfg.news_enabled;
  if (needs_default_dir(run_state.host_dir)) run_state.host_dir = default_host_dir;
}

bool write_settings(std::string_view dir, int16_t turns, int16_t news) {
  const auto path = make_path(run_state.program_dir, "KELPO.CFG");
  if (!path) return false;
  const std::string text = encode_kelpo_cfg(dir, turns, news);

  // A KELPO.CFG that may not be written is kept: the rename below would replace
  // it all the same. No write bit at all means read-only, even to root.
  FileCalls& calls = file_calls();
  FileInfo old_file;
  if (calls.stat(path->c_str(), old_file) == 0 &&
      (old_file.read_only || calls.access(path->c_str(), kMayWrite) != 0))
    return false;

  // The new file is written beside the old one and renamed over it once it is
  // whole, so that a full disk never leaves the door a cut-off KELPO.CFG.
  const auto temp_path = make_path(run_state.program_dir, "KELPO.$$$");
  FileReplace replace;
  ReplaceOptions options;
  if (temp_path) options.temp_path = *temp_path;
  const ReplaceResult begun = temp_path ? begin_replace(replace, *path, options)
                                        : ReplaceResult{ReplaceStatus::no_temp, {}};
  // Another run (another sysop's KELPOCFG) still writing its KELPO.$$$ after
  // the wait: writing in place now would mix the two, so this run fails.
  if (begun.failure.kind == FailureKind::held) return false;
  if (begun.status == ReplaceStatus::no_temp) {
    // A directory that takes no new file: the settings file is written in place.
    auto file = open_stream(*path, "wt");
    if (!file) return false;
    return file->write_text(text);
  }
  replace_write(replace, dos_text(text));
  return finish_replace(replace).ok();
}
