// The door kit's session start and exit: the node configuration and the
// drop file, the choice of the caller's line, raw mode and the status line at
// the start; the last output, the drop file's write-back and the log at the
// exit; see kit.h.
#include <cstdio>
#include <cstdlib>

#include "common/text.h"
#include "kit/kit.h"
#include "kit/kit_state.h"
#include "kit/kit_system.h"
#include "kit/log.h"
#include "kit/report.h"
#include "platform/process.h"
#include "platform/shared_open.h"
#include "platform/stop.h"

using namespace kit_detail;

namespace {

// Ends a run that cannot start, before anything is shown: the reason on
// standard error and in the log, and no write-back of a drop file whose time
// was never used.
[[noreturn]] void end_before_start(const std::string& error) {
  report_on_stderr(error);
  log_event(error);
  log_event("Errorlevel " + std::to_string(kExitNoDropFile));
  log_close();
  std::exit(kExitNoDropFile);
}

void choose_line() {
  KitControl& k = kit_control;
  if (!k.remote) {
    ks.line = make_fd_line(kStdIn, kStdOut, "local console");
    return;
  }
  const int type = k.drop.comm_type, handle = k.drop.comm_handle;
  std::string name = "standard input and output";
  std::string not_the_line;  // what the drop file names, when it cannot serve
  bool wrong_kind = false;   // it names an open descriptor that is no such line
  if ((type == 1 || type == 2) && handle >= 0) {
    const std::string which = "handle " + std::to_string(handle) + " of " + k.drop.format;
    if (!descriptor_is_open(handle)) {
      name += " (" + which + " is not open)";
      not_the_line = k.drop.format + ": comm type " + std::to_string(type) + " names handle " +
                     std::to_string(handle) + ", which is not open";
    } else if (type == 1 ? descriptor_is_serial(handle) : descriptor_is_socket(handle)) {
      const std::string line_name = (type == 2 ? "telnet socket " : "serial line ") +
                                    std::to_string(handle) + " (" + k.drop.format + ")";
      ks.line =
          type == 2 ? make_telnet_line(handle, line_name) : make_serial_line(handle, line_name);
      return;
    } else {
      // Comm type 2 names a telnet socket, type 1 a serial line; telnet or
      // the screens written into a file, a pipe or the BBS's own output or
      // error would be lost there.
      const std::string kind = type == 2 ? "a socket" : "a serial line";
      name += " (" + which + " is not " + kind + ")";
      wrong_kind = true;
      not_the_line = k.drop.format + ": comm type " + std::to_string(type) + " names handle " +
                     std::to_string(handle) + ", which is not " + kind;
    }
  }
  // Standard input and output serve when they are a line a caller can be on.
  // Closed at the start (now the null device), a file or a device, the
  // screens would go nowhere (or into a file) and the caller's time would be
  // counted for a call that never was: the run cannot start.
  // Where the drop file names a descriptor that is no such line (perhaps the
  // BBS's own output), they must be a line on every system.
  if (wrong_kind ? descriptor_is_line(kStdIn) && descriptor_is_line(kStdOut)
                 : standard_may_be_line(kStdIn) && standard_may_be_line(kStdOut)) {
    ks.line = make_fd_line(kStdIn, kStdOut, name);
    return;
  }
  const std::string no_line = "standard input and output are no caller's line";
  end_before_start(not_the_line.empty()
                       ? no_line + " (closed, the null device or a file) for a remote caller"
                       : not_the_line + ", and " + no_line);
}

}  // namespace

bool kit_read_config(const std::string& path, KitConfig& out) {
  return read_kit_config(path, out);
}

void kit_write_log(std::string_view event) {
  log_write(event);
}

void kit_take_process() {
  take_standard_descriptors();
  fail_writes_past_size_limit();
  reset_inherited_signals();
}

void kit_init() {
  KitControl& k = kit_control;
  install_stop_handlers();
  if (k.config_file_hook) {
    // An empty name is a path that did not fit: the file cannot be reached.
    if (k.config_file_name.empty() || !k.config_file_hook(k.config_file_name, k.config)) {
      report_on_stderr("Unable to access configuration file.");
      std::exit(0);
    }
    if (!k.config.refused.empty()) {
      // A setting that cannot be used as written (a path too long for its
      // line): the run would look in the wrong place and blame the drop file.
      report_on_stderr(k.config.refused);
      if (k.log_file_hook && !k.config.disable_logging) log_open(k.config.log_file_name);
      log_event(k.config.refused);
      log_event("Errorlevel " + std::to_string(kExitNoDropFile));
      log_close();
      std::exit(kExitNoDropFile);
    }
    if (k.config.local_mode) k.force_local = true;
    k.disable_bits |= k.config.disable_bits;
    if (k.config.node >= 0) k.node = k.config.node;
    if (k.config.inactivity_timeout != 0) k.inactivity_timeout = k.config.inactivity_timeout;
    if (!k.config.door_dir.empty()) {
      // The reader has already taken off a trailing separator.
      if (!change_dir(k.config.door_dir)) {
        // The door's files are found through its own directory; a bad DoorDir is not fatal.
      }
    }
  }
  // The log is opened before the drop file is read, so that a node whose
  // drop file cannot be had leaves the sysop its reason there too.
  if (k.log_file_hook && !k.config.disable_logging) log_open(k.config.log_file_name);
  if (!k.force_local && !(k.disable_bits & kDisableDropFile)) {
    std::string error;
    if (!read_drop_file(k.config.bbs_dir,
                        k.config.custom_drop_found ? &k.config.custom_drop : nullptr,
                        k.node >= 0 ? k.node : 1, k.drop, error)) {
      end_before_start(error);
    }
    k.user_name = first_chars(text_before_nul(k.drop.user_name), 35);
    k.user_time_limit = static_cast<int16_t>(k.drop.time_left_minutes);
    k.ansi = k.drop.ansi;
    k.avatar = k.drop.avatar;
    k.rip = k.drop.rip;
    k.remote = !k.drop.local;
  }
  // The configuration's names override the custom drop file's (they are applied
  // after the whole file); an ordinary drop file, read after the configuration,
  // keeps its own and only takes them where it has none.
  const bool custom = k.config.custom_drop_found;
  if (!k.config.sysop_name.empty() && (custom || k.drop.sysop_name.empty()))
    k.drop.sysop_name = k.config.sysop_name;
  if (!k.config.system_name.empty() && (custom || k.drop.system_name.empty()))
    k.drop.system_name = k.config.system_name;

  choose_line();
  if (ks.line->is_terminal()) {
    enter_local_raw_mode();
    watch_local_job_control();
  }
  if (!k.remote && ks.line->is_terminal()) {
    ks.sysop_keys = true;
    ks.inband.watch_sysop_keys(true);
    start_status_line();
  }
  ks.start_ms = ks.last_key_ms = ks.wait_start_ms = ks.output_moved_ms = now_ms();
  ks.started = true;
  shared_set_poll(kit_poll);
  shared_set_wait(kit_wait_for_event);
  shared_set_watch(kit_wait_watch);
  shared_set_log(log_event);
  log_event("Start: user " + k.user_name + (k.remote ? ", remote" : ", local") + ", node " +
            std::to_string(k.remote ? k.drop.node : 0));
  if (!k.drop.format.empty()) log_event("Drop file: " + k.drop.format + " (" + k.drop.path + ")");
  log_event("Caller's line: " + ks.line->describe());
  // A drop file whose time left is 0 or below: the caller's time is used up
  // before the door has shown anything.
  if (!k.force_local && k.drop.time_used_up) end_for_time_up();
}

void kit_exit(int errorlevel, bool /*end_call*/) {
  if (!ks.exiting) {
    ks.exiting = true;
    clear_status();
    send_raw();
    // What is still queued goes out unless the caller is gone: as long as
    // the line keeps taking it, however slowly, and through a pause (XOFF,
    // scroll lock, a modem's retrain) as long as one the rest of the visit
    // lets pass; a line that takes nothing for that long is a hang-up.
    if (ks.line && errorlevel != kExitCarrierLost && errorlevel != kExitTerminated) {
      const int64_t grace = stall_limit_ms();
      int64_t seen = ks.line->taken(), moved = now_ms();
      while (ks.line->pending() > 0 && !stop_requested()) {
        if (!ks.line->send_pending(kKeyWaitSliceMs)) break;
        const int64_t now = now_ms();
        if (ks.line->taken() != seen) {
          seen = ks.line->taken();
          moved = now;
        } else if (now - moved >= grace) {
          break;
        }
      }
    }
    if (kit_control.remote && !kit_control.drop.format.empty()) {
      const int64_t left = time_left_ms();
      FileFailure why;
      if (!write_back_drop_file(kit_control.drop, left > 0 ? static_cast<int>(left / 60000) : 0,
                                &why)) {
        // The BBS would go on with the minutes it gave: the sysop is told why.
        log_event("Drop file not written back: " + failure_line(why));
      }
    }
    log_event("Errorlevel " + std::to_string(errorlevel));
    log_event("Program is exiting...");
    log_close();
    ks.line.reset();  // an owned descriptor is closed here, never shut down
    restore_local_terminal();
  }
  std::exit(errorlevel);
}

void kit_detail::stop_for_the_shell() {
  clear_status();  // the whole screen for the shell
  send_raw();
  for (int i = 0; i < 40 && ks.line && ks.line->pending() > 0; ++i) ks.line->send_pending(50);
  restore_local_terminal();
  stop_this_process();
  local_continued();  // the SIGCONT that woke the process: acted on here
  continue_after_the_shell();
}

void kit_detail::continue_after_the_shell() {
  reenter_local_raw_mode();
  if (ks.status.on) {
    ks.status.drawn.clear();  // drawn afresh, with its scroll region
    draw_status(true);
  }
  send_raw();  // now, not with the door's next output: the wait goes on after this
}
