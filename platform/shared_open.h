// Opening the files that other nodes and the host game may touch at the same
// moment. On nodes above 1 a file is held exclusively from open to close and a
// held file is retried for up to 20 seconds; nodes 0 and 1 open the plain way.
//
// The hold is an open-file-description record lock (F_OFD_SETLK, write lock on
// the whole file) taken right after open(2). Unlike classic fcntl locks it
// belongs to this one open, so it also excludes a second open in the same
// process and is not dropped when some other descriptor of the file is closed,
// which is how a DOS deny-read/write sharing open behaves. It works on NFS
// (lockd), so nodes on several machines can share one host directory. Every
// descriptor is opened O_CLOEXEC: a program we start must never inherit a hold.
//
// On Windows the hold is the DOS sharing mode itself: the file is opened with
// no sharing at all (a second open anywhere gets a sharing violation), and a
// LockFileEx lock over the whole file also keeps off those that open with
// sharing (and, under wine, POSIX nodes with their record locks). The handle is
// never inherited. The read-only attribute is the real one there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stream.h"

// How one attempt at an exclusive open ended.
enum class OpenStatus { ok, denied, missing, other };

// How long a held file is retried for, counted on the clock seam's monotonic
// milliseconds (so a fake clock runs the whole wait at once, and a wall clock
// set back or forward neither stretches nor cuts it).
inline constexpr int64_t lock_wait_ms = 20'000;

// The node number decides the way of opening (1 or less: the plain open).
void shared_set_node(int16_t node);
// Called after every refused attempt: the door kit's kernel poll once the kit
// runs, which waits a few milliseconds on the caller's line. Without one the
// wait sleeps a millisecond between attempts.
void shared_set_poll(void (*poll)());

// Each gives an open stream, or nullptr when the file could not be had (a
// time-out and a plain failure look the same).
std::unique_ptr<Stream> open_shared(const std::string& path, std::string_view mode);
std::unique_ptr<Stream> open_shared_append(const std::string& path, std::string_view mode);
std::unique_ptr<Stream> open_shared_create(const std::string& path, std::string_view mode);
// Like open_shared, but a missing file is created (empty) instead of failing,
// and an existing one is kept as it is: for a check-and-update that must run
// under one hold from its first read to its last write.
std::unique_ptr<Stream> open_shared_update(const std::string& path, std::string_view mode);
void close_shared(std::unique_ptr<Stream>& stream);

// The system's part, one implementation per system (shared_open_posix.cc,
// shared_open_win32.cc):
// True for an existing file with the read-only attribute (on POSIX: without
// write permission bits), which refuses every open for writing, even to root.
bool file_is_read_only(const std::string& path);
// The open of an update on nodes 0 and 1: read and write, created when
// missing, no hold. Gives a descriptor for Stream, or -1.
int open_plain_update(const std::string& path);
// The figures of shared_wait_stats, for the system's part to count in.
struct SharedWaitStats;
SharedWaitStats& shared_wait_counts();
// One exclusive attempt, as the retry loop makes it (exposed for tests).
// `create` makes a missing file; `truncate` empties it once the hold is taken.
OpenStatus try_open_exclusive(const std::string& path, bool create, bool truncate, bool append,
                              int& fd_out);

// The kernel's own wait for a held file, where the system has one for this
// file (on POSIX a blocking lock request, on a local disk): opens the file and
// waits for the hold, calling `watch` about every 50 ms while it lasts; `watch`
// gives false once the wait is to end. Gives ok with fd_out set (and the steps
// of a granted attempt taken: `truncate` empties it), denied when `watch` ended
// the wait, or other when there is no such wait here and the caller retries.
OpenStatus wait_for_hold(const std::string& path, bool truncate, bool append, bool (*watch)(),
                         int& fd_out);

// Where a file lives decides what a hold must do beyond excluding others: on
// a network file system or FUSE each machine's client caches the file, so a
// new holder reads past those caches and a holder that wrote flushes its data
// to the server before it lets go.
enum class FileSystemKind { local, nfs, fuse, other_network };
FileSystemKind file_system_kind(int fd);

// Figures of the waits since the program started, for the load run and benchmarks.
struct SharedWaitStats {
  int64_t waits = 0;     // opens that met a held file at least once
  int64_t attempts = 0;  // refused attempts in all
  int64_t longest_wait_ms = 0;
  // Holds on a shared file system where reading past the client's page cache
  // or the FUSE cache nudge was refused (the fallbacks then apply).
  int64_t direct_refused = 0;
  int64_t nudge_refused = 0;
};
const SharedWaitStats& shared_wait_stats();

// True when the folder is on a network mount whose record locks stay on this
// machine (NFS mounted "nolock" or with "local_lock=posix" or "all", SMB
// mounted "nobrl"): the holds then keep apart only the nodes of this machine,
// and nodes on other machines sharing the folder can lose updates.
bool locks_stay_on_this_machine(const std::string& dir);
// The same judgement for one line of /proc/self/mountinfo.
bool mount_keeps_locks_local(std::string_view mountinfo_line);
