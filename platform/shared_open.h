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
//
// Only a hold is waited for. A refusal that no other node's hold can explain
// (no permission to open the file for writing, its read-only attribute or no
// write bit at all, a read-only file system, a directory or a device at its
// name) ends the open at once, as a missing file does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_calls.h"
#include "platform/file_failure.h"
#include "platform/stream.h"

// One attempt at an exclusive open ends in a FailureKind (file_failure.h):
// none when it was had, held when another open holds it (a lock conflict, a
// sharing violation: worth another attempt), and otherwise a failure that no
// wait changes. How long a held file is retried for (lock_wait_ms) is there
// too, whose log line names it.

// The node this program runs on, kept here for every layer (0 is local
// play); it decides the way of opening (1 or less: the plain open).
void shared_set_node(int16_t node);
int16_t shared_node();
// Called after every refused attempt: the door kit's kernel poll once the kit
// runs, which waits a few milliseconds on the caller's line. Without one the
// wait sleeps a millisecond between attempts. On a network file system that
// the kernel's wait does not serve (NFS, SMB) each attempt also pauses, from
// 1 ms doubling to 8 ms, each pause varied by up to a quarter, so that
// waiting nodes do not ask the server in step.
void shared_set_poll(void (*poll)());
// Called while the kernel waits for a held file (see wait_for_hold): the door
// kit's wait for an event, which sleeps on the caller's line until something
// happens there, a wake-up comes (platform/wake.h: the hold granted, a
// signal) or `max_ms` pass, the time left of the 20 seconds. Without one the
// kernel's wait sleeps on the wake-up alone (with a poll hook but no wait
// hook: the poll hook, then up to 50 ms on the wake-up, again and again).
void shared_set_wait(void (*wait)(int max_ms));

// What the program's wait for an event sleeps on beside the wake-up, for the
// waits for a held file that must sleep in a call of their own (the kernel's
// wait makes its request in the program's own thread, and the wait on a
// network share sleeps on its helper's answer too): poll(2) descriptors and
// their events, and the time until the program's next duty.
struct WatchSet {
  static constexpr int kMost = 6;
  int fd[kMost] = {};
  short events[kMost] = {};
  int count = 0;
  int timeout_ms = -1;  // -1: no duty due
  // Adds a descriptor to sleep on; false when the set is full.
  bool add(int descriptor, short wanted) {
    if (count == kMost || descriptor < 0) return false;
    fd[count] = descriptor;
    events[count++] = wanted;
    return true;
  }
};
// The door kit's part of it: the caller's line and the next duty. Without one
// such a wait sleeps on the wake-up and its own deadline alone.
void shared_set_watch(void (*fill)(WatchSet& set));
// Where a wait for a held file says, in one line, that it could not wait the
// usual way (no thread to be had) and how it waits instead; the door kit's
// log once the kit runs.
void shared_set_log(void (*log)(std::string_view line));

// Each gives an open stream, or nullptr when the file could not be had; then
// *why (in the form that takes it) tells a file held past the wait (FailureKind::held) from
// a refusal, a missing file, a non-file and an I/O error, with the failed step
// and the system's error.
std::unique_ptr<Stream> open_shared(const std::string& path, std::string_view mode);
std::unique_ptr<Stream> open_shared(const std::string& path, std::string_view mode,
                                    FileFailure* why);
std::unique_ptr<Stream> open_shared_append(const std::string& path, std::string_view mode);
std::unique_ptr<Stream> open_shared_append(const std::string& path, std::string_view mode,
                                           FileFailure* why);
std::unique_ptr<Stream> open_shared_create(const std::string& path, std::string_view mode);
std::unique_ptr<Stream> open_shared_create(const std::string& path, std::string_view mode,
                                           FileFailure* why);
// Like open_shared, but a missing file is created (empty) instead of failing,
// and an existing one is kept as it is: for a check-and-update that must run
// under one hold from its first read to its last write.
std::unique_ptr<Stream> open_shared_update(const std::string& path, std::string_view mode);
std::unique_ptr<Stream> open_shared_update(const std::string& path, std::string_view mode,
                                           FileFailure* why);
void close_shared(std::unique_ptr<Stream>& stream);
// One attempt at the open of open_shared, never waiting: on nodes 0 and 1 the
// plain open, above node 1 one attempt at the hold, a held file failing at
// once (FailureKind::held). For a look at a file exactly as a visit opens it.
std::unique_ptr<Stream> open_shared_once(const std::string& path, std::string_view mode,
                                         FileFailure* why);
// The hold of open_shared_update on every node, node 0 included: for a
// look-and-write of the setup utility that must not meet another run's
// (another sysop's) between its look and its write.
std::unique_ptr<Stream> open_held_update(const std::string& path, std::string_view mode,
                                         FileFailure* why = nullptr);
// 1 while `path` names the file open on `fd`, 0 once a rename or a removal
// has put another file or none in its place, -1 when the system cannot say
// (errno set). Where the system gives no file numbers (Windows), 1: there the
// sharing mode keeps a held file from being renamed away in the first place.
int names_open_file(const std::string& path, int fd);

// True for an existing file with the read-only attribute (on POSIX: without
// write permission bits), which refuses every open for writing, even to root.
bool file_is_read_only(const std::string& path);
// The open of an update on nodes 0 and 1: read and write, created when
// missing, no hold. Gives a descriptor for Stream, or -1.
int open_plain_update(const std::string& path);
// One exclusive attempt, as the retry loop makes it (exposed for tests).
// `create` makes a missing file; `truncate` empties it once the hold is taken.
// When it is not ok, *why (when given) says which step failed and why.
// `fs_out` (when given) is where an opened file lives, asked once: on FUSE
// the question is a round trip to the file system's daemon.
FailureKind try_open_exclusive(const std::string& path, bool create, bool truncate, bool append,
                               int& fd_out, FileFailure* why = nullptr,
                               FileSystemKind* fs_out = nullptr);
// Where an open file lives (see FileSystemKind).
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

// The same judgement for one line of /proc/self/mountinfo.
bool mount_keeps_locks_local(std::string_view mountinfo_line);

// What follows the taking of a hold, however it was taken (shared_open.cc,
// for the system's part too): the emptying asked for, and on a file system of
// several machines the look past this client's caches (or, when `looked` is
// not negative, the count of one already made, which gave `looked`; see
// read_past_caches in file_calls.h). False when the emptying failed.
bool after_hold_taken(int fd, bool truncate, FileSystemKind fs, int looked = -1);

// ---- The system's part (shared_open_posix.cc, shared_open_win32.cc) --------
// How a wait for a held file watches the program while it lasts: what it
// sleeps on beside the wait itself (the wake-up is always among it), and what
// acts on what came, without sleeping (the caller's keys, a hang-up, the
// program's duties); `act` gives false once the wait is to end. Each wait
// also ends by itself at its deadline (on the clock seam's milliseconds).
struct HoldWatch {
  void (*fill)(WatchSet& set) = nullptr;
  bool (*act)() = nullptr;
};
// How the kernel's wait for a held file ended.
enum class KernelWait {
  held,       // the hold is had, on fd_out
  ended,      // the watch or the deadline ended the wait first
  none,       // no such wait for this file here: the caller retries
  replaced,   // granted a file no longer at the name: the caller tries the one there now
  no_thread,  // the wait needs a thread and none could be had: the caller retries
};
// The kernel's own wait for a held file, where the system has one for this
// file (on POSIX a blocking lock request, on a local disk and on FUSE): opens
// the file and waits for the hold, watching the program as `watch` says, so
// that it wakes only for the grant, the caller, a signal or a deadline. Held,
// fd_out is set and the steps of a granted attempt taken (`truncate` empties
// it). `fs_out` as for try_open_exclusive.
KernelWait wait_for_hold(const std::string& path, bool truncate, bool append, int64_t deadline_ms,
                         const HoldWatch& watch, int& fd_out, FileSystemKind* fs_out = nullptr);
// The kernel's wait on FUSE (lock_helper_posix.cc), usable on any file system
// where blocking record locks work: the blocking request for the hold on `fd`
// is made by a helper process that shares this open of the file and is never
// signalled, so that a wait which ends first leaves the request to the helper
// instead of breaking into it; the helper lets a hold granted after that go at
// once. Granted, the helper has already looked past the caches of a file
// system of the kind `fs` (see read_past_caches, file_calls.h): *looked is what
// that gave. `fd` stays the caller's. (POSIX only.)
enum class LockWait {
  granted,  // the hold is had on `fd`
  ended,    // the watch or the deadline ended the wait first
  unknown,  // no helper could be had, it is gone or its request failed: retry
};
LockWait wait_for_lock(int fd, FileSystemKind fs, int64_t deadline_ms, const HoldWatch& watch,
                       int* looked);
// wait_for_hold with the helper's wait on any file system, for the tests of
// the helper on a local disk. (POSIX only.)
KernelWait wait_in_helper(const std::string& path, bool truncate, bool append, int64_t deadline_ms,
                          const HoldWatch& watch, int& fd_out, FileSystemKind* fs_out = nullptr);
// True when the folder is on a network mount whose record locks stay on this
// machine (NFS mounted "nolock" or with "local_lock=posix" or "all", SMB
// mounted "nobrl"): the holds then keep apart only the nodes of this machine,
// and nodes on other machines sharing the folder can lose updates.
bool locks_stay_on_this_machine(const std::string& dir);
