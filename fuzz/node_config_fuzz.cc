// Fuzz target: the node configuration file DOG<n>.CFG and the custom drop file
// it may describe. The input is the configuration's text and, after it, the
// custom file's bytes; the configuration is told where the custom file lies.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "fuzz/fuzz_files.h"
#include "kit/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    for (const char* var : {"RA", "QUICK", "PCB", "BBS"}) unsetenv(var);
    return true;
  }();
  (void)once;
  FuzzedDataProvider in(data, size);
  const std::string config = in.ConsumeRandomLengthString(1 << 16);
  const std::string custom = in.ConsumeRemainingBytesAsString();
  fuzz_file("CUSTOM.DAT", custom);
  const std::string path = fuzz_file("DOG2.CFG", "BBSDir " + fuzz_dir() + "\r\n" + config);
  KitConfig out;
  read_kit_config(path, out);
  return 0;
}
