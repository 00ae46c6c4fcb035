// Start-up, main menu and farewell of the setup utility, and the whole run
// from paths to exit code; see startup.h.
#include "setup/startup.h"

#include <string>

#include "common/text.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "setup/configure.h"
#include "setup/install.h"
#include "setup/screen.h"
#include "setup/settings.h"
#include "setup/state.h"

std::string own_program_path(std::string_view program_path) {
  // Either separator counts on every system, so doors\KELPOCFG.EXE is kept as given; an empty path
  // has none and falls through to the system's answer.
  if (program_path.find_first_of("/\\") != std::string_view::npos) return std::string(program_path);
  const std::string self = program_file();
  return self.empty() ? std::string(program_path) : self;
}

void init_program_paths(std::string_view program_path, std::string_view cwd) {
  const std::size_t cut = program_path.find_last_of("/\\");
  std::string dir =
      cut == std::string_view::npos ? std::string() : std::string(program_path.substr(0, cut + 1));
  // Stored before the path is made absolute: program_dir stays relative if the start was, and
  // still works against the current directory.
  run_state.program_dir = dir;

  std::string absolute = dir;
  if (!is_absolute_path(absolute)) {
    // Repeated "./" prefixes all go, while "../" stays, since its second character is no
    // separator.
    while (absolute.size() >= 2 && absolute[0] == '.' &&
           (absolute[1] == '/' || absolute[1] == '\\'))
      absolute.erase(0, 2);
    std::string base(cwd);
    // A cwd of "/" gives /KELPO.EXE without a doubled slash.
    if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
    absolute = base + absolute;
  }
  // A path too long for the menu entry stays empty and counts as a missing door.
  run_state.door_program_path = make_path(absolute, "KELPO.EXE").value_or(std::string());
}

bool startup_checks() {
  clear_screen();
  show_line("\n\n\n\n\n\n               Tovel Software's Configuration Utility v." +
            std::string(version_text) + "\n\n");
  if (!ask_yes_no("\n\n       DogWorld should be OFFLINE!  Do you want to continue? [Y/n] "))
    return false;
  // The door is opened only to see that it can be read. The empty path, which stands for one that
  // was too long, is caught first.
  if (run_state.door_program_path.empty() ||
      open_stream(run_state.door_program_path, "rb") == nullptr) {
    print("\n\r\n\rCannot find KELPO.EXE! Make sure all files are present! Now exiting.\n\r\n\r");
    pause_ms(2000);
    return false;
  }
  return true;
}

bool main_menu() {
  const std::string title(module_title);
  for (;;) {
    clear_screen();
    print("\n          Configuration Utility v." + std::string(version_text) + "\n\n");
    print("          \n\n" + title + "  Install Program\n\n\n\n");
    print("    (C)onfigure " + title + "  <--- DO FIRST!!\n");
    print("    (I)nstall " + title + "\n");
    print("    (U)ninstall " + title + "\n");
    show_line("    (Q)uit\n\n");
    print("    Make a Selection [C,I,U,Q]: ");
    const int key = read_plain_key(true);
    // Tested before the cast to char, which could turn a negative value into an ordinary
    // character.
    if (key < 0) return true;
    const char c = upper_ascii(static_cast<char>(key));
    show_line("\n");
    // Enter, as CR or LF, chooses Configure too.
    if (c == 'C' || key == 13 || key == 10) {
      // The one way to a false result: run_setup turns it into exit code 1 and skips the farewell.
      if (!configure()) return false;
    } else if (c == 'I') {
      install_module();
    } else if (c == 'U') {
      uninstall_module();
    } else if (c == 'Q') {
      return true;
    }
    // An action that ran out of keys returns like a finished one; the flag ends the menu before it
    // is drawn again.
    if (run_state.input_ended) return true;
  }
}

void show_farewell() {
  clear_screen();
  print("\n\n\n\n\n\n\n\n\n\n          Thank you for trying  " + std::string(module_title) +
        "!\n\n\n\n\n\n\n\n\n\n");
  pause_ms(2500);
  clear_screen();
}

// The order matters: the checks need door_program_path and load_settings needs program_dir, both
// set by the first call. A "no" or a missing door also ends with the farewell and exit code 0,
// with the settings never loaded.
int run_setup(std::string_view program_path, std::string_view cwd) {
  init_program_paths(own_program_path(program_path), cwd);
  if (startup_checks()) {
    load_settings();
    if (!main_menu()) return 1;
  }
  show_farewell();
  return 0;
}
