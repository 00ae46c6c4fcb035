// Fuzz target: the daily play record KELPO.DAT as any bytes, checked for a
// player whose name and turns a day come from the input. Whatever the file
// held, the check leaves it started anew with one record, as it was, or with
// one record more after its last whole one (a torn tail is written over).
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstdlib>

#include "door/daily.h"
#include "door/state.h"
#include "fuzz/fuzz_files.h"
#include "kit/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  reset_door_state();
  door.program_dir = fuzz_dir();
  door.turns_per_day = in.ConsumeIntegralInRange<int16_t>(1, 4);
  kit_control.user_name = in.ConsumeRandomLengthString(40);
  const std::string before = in.ConsumeRemainingBytesAsString();
  door.daily_record_path = fuzz_file("KELPO.DAT", before);
  check_daily_turns();
  struct stat st {};
  if (::stat(door.daily_record_path.c_str(), &st) != 0) std::abort();
  const auto after = static_cast<std::size_t>(st.st_size);
  // Either the file was started anew (one record), left as it was, or has one
  // record more after its last whole one; a record changed in place keeps the
  // length.
  const std::size_t grid_end = before.size() - before.size() % 41;
  if (after != 41 && after != before.size() && after != grid_end + 41) std::abort();
  return 0;
}
