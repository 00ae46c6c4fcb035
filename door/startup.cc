// Start-up, gates and the way out; see startup.h.
#include "door/startup.h"

#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "door/check.h"
#include "door/colour_text.h"
#include "door/daily.h"
#include "door/file_log.h"
#include "door/info.h"
#include "door/node_files.h"
#include "door/school.h"
#include "door/screen.h"
#include "door/settings.h"
#include "door/state.h"
#include "kit/kit.h"
#include "kit/report.h"
#include "platform/clock.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/shared_open.h"

namespace {

constexpr const char* kVersion = "1.00";

void print_usage() {
  std::puts("\n\rMake sure that the command line is as follows:\n\r\n\r");
  std::puts("        KELPO.EXE /N:n\n\r\n\r");
  std::puts("Where \"n\" is the node number. \n\rCheck KELPO.DOC for more help.\n\r");
  std::puts("\n\r\n\rTry running KELPOCFG.EXE for easy installation!");
}

void print_error() {
  std::puts("\n\rError!\n\r");
}

[[noreturn]] void way_out() {
  show_exit_screen();
  kit_exit(0, false);
}

}  // namespace

std::string program_dir_from(const char* program_path) {
  std::string path = program_path ? program_path : "";
  std::size_t cut = path.find_last_of("/\\");
  if (cut != std::string::npos) {
    std::string dir = path.substr(0, cut + 1);
    // A relative start (./KELPO.EXE from a menu or a batch line) is taken
    // against the directory the door was started in: the kit later changes to
    // DoorDir, and the door's own files must still be found beside it.
    const bool absolute = dir[0] == '/' || dir[0] == '\\' || (dir.size() > 1 && dir[1] == ':');
    std::string cwd;
    if (absolute || file_calls().current_folder(cwd) != 0 || cwd.empty()) return dir;
    while (dir.size() >= 2 && dir[0] == '.' && (dir[1] == '/' || dir[1] == '\\')) dir.erase(0, 2);
    std::string base = cwd;
    if (base.back() != '/' && base.back() != '\\') base += '/';
    return base + dir;
  }
  const std::string self = program_file();
  const std::size_t self_cut = self.find_last_of("/\\");
  return self_cut == std::string::npos ? "" : self.substr(0, self_cut + 1);
}

bool find_node_argument(int argc, const char* const* argv, std::string& node_text) {
  bool found = false;
  for (int i = 0; i < argc; ++i) {
    const char* word = argv[i];
    if (word == nullptr || std::strlen(word) < 2 || upper_ascii(word[1]) != 'N') continue;
    found = true;
    node_text = std::strlen(word) > 3 ? std::string(word + 3) : std::string();
  }
  return found;
}

void pass_gates() {
  if (door.bones_in_paw == 0) {
    show_notice(notice_no_bones);
  } else if (test_fee() > door.bones_in_paw) {  // signed: a fee equal to the bones passes
    show_notice(notice_not_enough_bones);
  } else if (!check_daily_turns()) {
    show_notice(notice_turns_used);
  } else {
    enter_school();
  }
}

int door_main(int argc, char** argv) {
  // Whatever the BBS left the process (closed standard descriptors, blocked
  // signals, a file-size limit), before any file is opened.
  kit_take_process();
  // The program name with its version, which also begins every line on
  // standard error from here on.
  char name[64];
  std::snprintf(name, sizeof name, "Rustwag's BARKADEMY v.%s", kVersion);
  kit_control.program_name = first_chars(name, 39);
  report_set_name(kit_control.program_name);

  // The door's own directory, where its settings and daily record live.
  door.program_dir = program_dir_from(argc > 0 ? program_start_path(argv[0]).c_str() : nullptr);

  // Without a node argument there is nothing to run: the usage text.
  std::string node_text;
  const bool node_given = find_node_argument(argc, argv, node_text);
  if (argc <= 1 || !node_given) {
    print_usage();
    // Started from Explorer, the console window would close with the text
    // unread: there it waits for a key. From a command prompt it does not.
    hold_own_console("\n\rPress a key to close this window.");
    return 0;
  }

  // The node number, kept in 16 bits; it decides how the shared files are opened.
  trim_line_end(node_text);
  shared_set_node(decimal_to_int(node_text));
  const int16_t node = shared_node();

  // The sysop's self-check of the node goes through the node's files and ends.
  if (self_check_requested(argc, argv)) {
    const std::vector<CheckLine> lines = run_self_check();
    std::fputs(format_check_lines(lines).c_str(), stdout);
    std::fflush(stdout);
    return self_check_exit_code(lines);
  }

  // The settings: without a usable KELPO.CFG the door cannot find the host.
  if (!read_settings()) {
    // The node's own log is named in DOG<node>.CFG, in the host folder that
    // KELPO.CFG would have given: the reason goes to the kit's default log.
    flush_file_failures(true);
    print_error();
    return 1;
  }

  // The daily record beside the door.
  door.daily_record_path = make_path(door.program_dir, "KELPO.DAT").value_or("");

  // The user name for local play; the host writes "1" there to stop the door.
  const std::string line5 = read_info_text(kInfoUserName);
  if (line5 == "1") {
    print_error();
    return 0;
  }
  const std::string local_user = first_chars(line5, 35);

  // Local play needs no drop file, node configuration or log; a remote node
  // has the kit read the host's DOG<node>.CFG and keep its log.
  if (node == 0) {
    kit_control.force_local = true;
    kit_control.disable_bits |= kDisableDropFile;
    kit_control.config_file_hook = nullptr;
    kit_control.log_file_hook = nullptr;
    kit_control.user_name = local_user;
  } else {
    // Kept in the control block for the whole run: the kit refers to it.
    kit_control.config_file_name =
        make_path(door.host_dir, node_file(NodeFile::node_config, node)).value_or("");
    kit_control.config_file_hook = kit_read_config;
    kit_control.node = node;
    kit_control.log_file_hook = kit_write_log;
  }

  // The kit starts; local play gets an hour and no inactivity time-out.
  kit_init();
  // Failures met before the kit opened the log (the host info file's line 5).
  flush_file_failures();
  // Nodes on several machines keep apart only where the shared folders' locks
  // reach the file server: a mount that keeps them on this machine is named
  // in the log, as the door cannot tell the sysop otherwise.
  if (node > 1) {
    for (const std::string* dir : {&door.program_dir, &door.host_dir}) {
      if (locks_stay_on_this_machine(*dir))
        kit_write_log("Locks on " + *dir +
                      " stay on this machine (a network mount without shared locks): nodes "
                      "on other machines sharing it can lose updates");
    }
  }
  if (node == 0) {
    kit_control.user_time_limit = 60;
    kit_control.inactivity_timeout = 0;
  }

  // The generator, seeded from the clock, for the nag lines, rewards and questions.
  seed_random(static_cast<uint16_t>(the_clock().seconds() & 0xFFFF));

  // The caller's terminal, the delimiter of inline colour names, the status line.
  kit_detect(0);
  kit_control.colour_delimiter = '~';
  kit_control.status_banner =
      first_chars("Rustwag's Barkademy - a school for the dogs of DogWorld", 79);

  // The RIP scene for RIP callers, the bones the player brings, the title.
  show_rip_screen("Rustwag's");
  door.bones_in_paw = read_info_long(kInfoBonesInPaw);
  show_title_screen();

  // The gates and, past them, the school; then the exit screen and the kit's exit.
  pass_gates();
  way_out();
}
