// The Windows part of the shared opens: no kernel wait, and no mount to ask;
// the open without sharing and the LockFileEx lock are the file seam's (see
// file_calls_win32.cc) and the attempt itself is shared_open.cc's; see
// shared_open.h.
#include "platform/shared_open.h"

// A file being deleted answers an open with access denied for as long as
// another open of it lasts: that much of a refusal can be a hold.
bool access_denied_can_be_a_hold() {
  return true;
}

// A held file is retried: the sharing mode refuses an open, and there is no
// request that waits for the holder to close.
OpenStatus wait_for_hold(const std::string&, bool, bool, bool (*)(), int&, FileSystemKind*) {
  return OpenStatus::other;
}

OpenStatus wait_in_helper(const std::string&, bool, bool, bool (*)(), int&, FileSystemKind*) {
  return OpenStatus::other;
}

// A file server refuses a shared open for every client; nothing to look for.
bool locks_stay_on_this_machine(const std::string&) {
  return false;
}
