// The Windows part of the shared opens: no kernel wait, and no mount to ask;
// the open without sharing and the LockFileEx lock are the file seam's (see
// file_calls_win32.cc) and the attempt itself is shared_open.cc's; see
// shared_open.h.
#include "platform/shared_open.h"

// A held file is retried: the sharing mode refuses an open, and there is no
// request that waits for the holder to close.
KernelWait wait_for_hold(const std::string&, bool, bool, int64_t, const HoldWatch&, int&,
                         FileSystemKind*) {
  return KernelWait::none;
}

// A file server refuses a shared open for every client; nothing to look for.
bool locks_stay_on_this_machine(const std::string&) {
  return false;
}
