// KELPOCFG.EXE, the sysop's setup utility for the module: the process and the
// console are set up here (KELPOCFG_NO_PAUSE=1 skips the pauses) and the rest
// is run_setup's.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "setup/startup.h"
#include "setup/state.h"

int main(int argc, char** argv) {
  // Before anything is opened: closed standard descriptors point at the null
  // device (no file of the utility takes their numbers and gets the screens),
  // and a write past a file-size limit fails as on a full disk, its temporary
  // file taken back, instead of ending the utility half way.
  take_standard_descriptors();
  fail_writes_past_size_limit();
  TerminalConsole& console = standard_console();
  console.enter_raw_mode();
  const char* no_pause = std::getenv("KELPOCFG_NO_PAUSE");
  if (no_pause && std::strcmp(no_pause, "1") == 0) console.set_pauses(false);
  reset_run_state(&console);

  std::string cwd;
  if (file_calls().current_folder(cwd) != 0) cwd.clear();
  const int code = run_setup(argc > 0 ? program_start_path(argv[0]) : std::string(), cwd);
  console.flush();
  return code;
}
