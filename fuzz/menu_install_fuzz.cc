// Fuzz target: Install and Uninstall on a menu file 3RDPARTY.MNU of any bytes.
// What Install reports installed, the next check finds installed; what
// Uninstall reports finished, the next check finds gone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "fuzz/fuzz_files.h"
#include "platform/console.h"
#include "setup/install.h"
#include "setup/state.h"
#include "tests/support/fake_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool announce = in.ConsumeBool();
  const std::string menu = in.ConsumeRemainingBytesAsString();
  FakeConsole con;
  reset_run_state(&con);
  run_state.program_dir = fuzz_dir();
  run_state.door_program_path = fuzz_dir() + "KELPO.EXE";
  run_state.host_dir = fuzz_dir();
  fuzz_file("KELPO.CFG", fuzz_dir() + "\r\n1\r\n1\r\n");
  fuzz_file("DOG.EXE", "MZ");
  fuzz_file("DOG.NWS", "");
  fuzz_file("3RDPARTY.MNU", menu);
  const bool was_installed = module_installed();
  con.type(announce ? "yy" : "yn");
  install_module();
  if (con.out.find("is now installed!") != std::string::npos && !module_installed()) std::abort();
  if (was_installed && con.out.find("is now installed!") != std::string::npos) std::abort();
  con.out.clear();
  con.type("y");
  uninstall_module();
  if (con.out.find("finished!") != std::string::npos && module_installed()) std::abort();
  reset_run_state(nullptr);
  return 0;
}
