// The Windows wake-up: none is posted. The lines' waits come back in short
// slices and look at the stop request, and a held file is retried rather
// than waited for by the system; see wake.h.
#include <windows.h>

#include "platform/stop.h"
#include "platform/wake.h"

int wake_descriptor() {
  return -1;
}

void wake_post() {}

void wake_clear() {}

bool wake_wait(int timeout_ms) {
  // In slices, so that a stop request (a console event, from another thread)
  // is seen within one.
  constexpr int kSliceMs = 50;
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
  while (!stop_requested()) {
    const ULONGLONG now = GetTickCount64();
    if (timeout_ms >= 0 && now >= until) break;
    const ULONGLONG left = timeout_ms < 0 ? kSliceMs : until - now;
    Sleep(static_cast<DWORD>(left < kSliceMs ? left : kSliceMs));
  }
  return false;
}
