// The Windows wake-up: an auto-reset event that a console event's handler
// (which runs in a thread of its own) or another thread sets, and that every
// wait given no descriptor sleeps on; see wake.h. The lines' own waits come
// back in short slices and look at the stop request themselves, so no
// descriptor is offered.
#include <windows.h>

#include <atomic>

#include "platform/wake.h"

namespace {

// Made before main, so that a post from any thread finds it there.
const HANDLE wake_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
std::atomic<unsigned> posts{0};

}  // namespace

int wake_descriptor() {
  return -1;
}

void wake_post() {
  posts.fetch_add(1);
  if (wake_event) SetEvent(wake_event);
}

void wake_clear() {
  if (wake_event) ResetEvent(wake_event);
}

unsigned wake_posts() {
  return posts.load();
}

bool wake_wait(int timeout_ms) {
  const DWORD ms = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (!wake_event) {
    Sleep(ms == INFINITE ? 50 : ms);
    return false;
  }
  return WaitForSingleObject(wake_event, ms) == WAIT_OBJECT_0;
}
