// Fuzz target: the door's readers of text files, picked by the first byte: the
// settings file KELPO.CFG, the host info file INFO.<node> (every line as text
// and as the two kinds of number) and the sysop's question bank QUESTION.DAT
// and ANSWER.DAT.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "door/bank.h"
#include "door/info.h"
#include "door/settings.h"
#include "door/state.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int kind = in.ConsumeIntegralInRange(0, 2);
  reset_door_state();
  door.program_dir = fuzz_dir();
  door.host_dir = fuzz_dir();
  switch (kind) {
    case 0:
      fuzz_file("KELPO.CFG", in.ConsumeRemainingBytesAsString());
      if (read_settings() && (door.turns_per_day < 1 || door.turns_per_day > 4)) std::abort();
      break;
    case 1: {
      const int16_t line = in.ConsumeIntegralInRange<int16_t>(-2, 30);
      fuzz_file("INFO.0", in.ConsumeRemainingBytesAsString());
      const std::string text = read_info_text(line);
      if (text.size() > 39 || text.find('\0') != std::string::npos) std::abort();
      read_info_int(line);
      read_info_long(line);
      break;
    }
    default: {
      const int16_t n = in.ConsumeIntegralInRange<int16_t>(-1, 27);
      fuzz_file("QUESTION.DAT", in.ConsumeRandomLengthString(1 << 14));
      fuzz_file("ANSWER.DAT", in.ConsumeRemainingBytesAsString());
      bank_entry(n, 0);
      bank_entry(n, 1);
      break;
    }
  }
  return 0;
}
