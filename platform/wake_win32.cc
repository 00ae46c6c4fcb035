// The Windows wake-up: none is posted. The lines' waits come back in short
// slices and look at the stop request, and a held file is retried rather
// than waited for by the system; see wake.h.
#include <windows.h>

#include "platform/wake.h"

int wake_descriptor() {
  return -1;
}

void wake_post() {}

void wake_clear() {}

bool wake_wait(int timeout_ms) {
  // A short slice at most, as the lines' waits here: the caller looks at what
  // it waits for (a stop request from the console's thread among it) and
  // waits again.
  constexpr int kSliceMs = 50;
  Sleep(static_cast<DWORD>(timeout_ms < 0 || timeout_ms > kSliceMs ? kSliceMs : timeout_ms));
  return false;
}
