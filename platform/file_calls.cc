// The file seam itself: one table of file calls for the whole program, the
// system's unless a test installed its own; see file_calls.h.
#include "platform/file_calls.h"

#include <errno.h>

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

// Called with the hold just taken on a file that other machines may change:
//  - O_DIRECT on the open file description: reads and writes go past the
//    kernel's page cache of this client. Where the file system refuses it, the
//    cached pages are dropped instead (they are clean: the last holder here
//    flushed them before it let go).
//  - A forced attribute fetch: the file's size is asked afresh, so that a read
//    to the end and a seek to the end see records that another machine added.
//  - On FUSE: a one-byte allocation that keeps the size. The kernel then
//    forgets the attributes it holds, and a caching layer in the file system's
//    own client (GlusterFS keeps small files' contents from the last lookup)
//    drops what it held, as it does for every change made through it. It
//    changes no byte of the file; a file system without the call refuses it
//    and nothing else happens.
int read_past_caches(int fd, FileSystemKind kind) {
  if (!kClientsCacheHeldFiles) return 0;
  FileCalls& calls = file_calls();
  int refused = 0;
  const int flags = calls.get_flags(fd);
  bool direct = flags >= 0 && calls.set_flags(fd, flags | kOpenDirect) == 0;
  if (direct && kind == FileSystemKind::other_network) {
    // Some clients take the flag and then refuse reads that are not aligned to
    // their blocks; the stream reads records of any length at any offset.
    char probe;
    if (calls.pread(fd, &probe, 1, 0) < 0 && errno == EINVAL) {
      calls.set_flags(fd, flags);
      direct = false;
    }
  }
  if (!direct) {
    refused |= kDirectRefused;
    calls.drop_cached_pages(fd);
  }
  if (kind == FileSystemKind::fuse && calls.nudge_cache(fd) != 0) refused |= kNudgeRefused;
  calls.refresh_size(fd);
  return refused;
}
