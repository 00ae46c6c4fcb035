// Fuzz target: each drop file format's reader, the format picked by the first
// byte of the input and the rest of it the file.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_files.h"
#include "kit/dropfile_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int kind = in.ConsumeIntegralInRange(0, 6);
  const int node = in.ConsumeIntegralInRange(0, 300);
  const std::string path = fuzz_file("DROP", in.ConsumeRemainingBytesAsString());
  DropInfo out;
  std::string error;
  if (kind == 6) {
    read_exitinfo_bbs(path, "", node, out, error);
    return 0;
  }
  DropLines f;
  if (!f.load(path, "DROP", 64, error)) return 0;
  switch (kind) {
    case 0:
      read_door32_sys(f, node, out);
      break;
    case 1:
      read_door_sys(f, node, out);
      break;
    case 2:
      read_dorinfo(f, node, out);
      break;
    case 3:
      read_chain_txt(f, node, out);
      break;
    case 4:
      read_sfdoors_dat(f, node, out);
      break;
    default:
      read_callinfo_bbs(f, node, out);
      break;
  }
  return 0;
}
