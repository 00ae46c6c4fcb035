// KELPOCFG.EXE, the sysop's setup utility for the module: the console is set
// up here (KELPOCFG_NO_PAUSE=1 skips the pauses) and the rest is run_setup's.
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
