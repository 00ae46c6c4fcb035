// The file seam itself: one table of file calls for the whole program, the
// system's unless a test installed its own; see file_calls.h.
#include "platform/file_calls.h"

namespace {

// Made before any code runs, so that every file call finds it.
SystemFileCalls system_calls;
FileCalls* installed = nullptr;

}  // namespace

FileCalls& file_calls() {
  return installed ? *installed : system_calls;
}

void set_file_calls(FileCalls* calls) {
  installed = calls;
}
