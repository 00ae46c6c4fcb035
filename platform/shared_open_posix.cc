// The POSIX part of the shared opens: an open-file-description record lock
// over the whole file, write permission bits standing for the DOS read-only
// attribute, and what a hold must do on a file system of several machines;
// see shared_open.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/file_calls.h"
#include "platform/shared_open.h"

namespace {

// The kinds of file system whose clients keep their own caches of a file that
// other machines change: network file systems and FUSE (GlusterFS and the
// like). On a local disk every process sees one page cache and none of the
// steps below is needed.
FileSystemKind kind_of(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x65735546UL:  // FUSE
      return FileSystemKind::fuse;
    case 0x6969UL:  // NFS
      return FileSystemKind::nfs;
    case 0x517BUL:      // SMB (the old client)
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2/3
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x564C:        // NCP
      return FileSystemKind::other_network;
    default:
      return FileSystemKind::local;
  }
}

// Called with the hold just taken on a file that other machines may change:
// makes what this process reads next come from the file system's server and
// not from this client's caches, which the hold does not renew.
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
void make_current(int fd, FileSystemKind kind) {
  const int flags = ::fcntl(fd, F_GETFL);
  bool direct = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
  if (direct && kind == FileSystemKind::other_network) {
    // Some clients take the flag and then refuse reads that are not aligned to
    // their blocks; the stream reads records of any length at any offset.
    char probe;
    if (::pread(fd, &probe, 1, 0) < 0 && errno == EINVAL) {
      ::fcntl(fd, F_SETFL, flags);
      direct = false;
    }
  }
  if (!direct) {
    ++shared_wait_counts().direct_refused;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  if (kind == FileSystemKind::fuse) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1) != 0) ++shared_wait_counts().nudge_refused;
  }
  struct statx sx {};
  ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx);
}

// What follows the taking of a hold, however it was taken, on a file of the
// given kind of file system.
bool after_hold_taken(int fd, bool truncate, FileSystemKind fs) {
  // Emptied only now, under the hold, so that a reader never sees a file that
  // another node truncated while it was still in use.
  if (truncate && file_calls().truncate(fd, 0) != 0) return false;
  if (fs != FileSystemKind::local) make_current(fd, fs);
  return true;
}

// The signal that breaks into a blocking lock request so that the caller's
// line can be watched; its handler does nothing, and it is installed without
// SA_RESTART so that the request comes back with EINTR.
constexpr int watch_every_ms = 50;

void on_watch_tick(int) {}

int watch_signal() {
  return SIGRTMIN + 7;
}

}  // namespace

// True for an existing file without write permission bits: it stands for the
// DOS read-only attribute, which refuses every open for writing, even to root.
bool file_is_read_only(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

int open_plain_update(const std::string& path) {
  return open_regular(path, O_RDWR | O_CREAT | O_CLOEXEC);
}

FileSystemKind file_system_kind(int fd) {
  struct statfs sf {};
  if (::fstatfs(fd, &sf) != 0) return FileSystemKind::local;
  return kind_of(static_cast<long>(sf.f_type));
}

OpenStatus try_open_exclusive(const std::string& path, bool create, bool truncate, bool append,
                              int& fd_out) {
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0) | (append ? O_APPEND : 0);
  // Never a FIFO, a device or a directory: those fail at once, without a wait.
  const int fd = open_regular(path, flags);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)
      return OpenStatus::denied;
    // A name that another machine replaced can still lead this client to the
    // old file for a moment (its cache of names is renewed within a second or
    // so): tried again like a held file.
    if (errno == ESTALE) return OpenStatus::denied;
    if (errno == ENOENT || errno == ENOTDIR) return OpenStatus::missing;
    return OpenStatus::other;
  }
  // A file without write permission bits stands for the DOS read-only
  // attribute: asking for write access is denied, even to root.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return OpenStatus::other;
  }
  if ((st.st_mode & 0222) == 0) {
    ::close(fd);
    return OpenStatus::denied;
  }
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however long it grows
  if (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
    int e = errno;
    ::close(fd);
    return (e == EAGAIN || e == EACCES) ? OpenStatus::denied : OpenStatus::other;
  }
  if (!after_hold_taken(fd, truncate, file_system_kind(fd))) {
    ::close(fd);
    return OpenStatus::other;
  }
  fd_out = fd;
  return OpenStatus::ok;
}

// On a local disk the kernel queues the request and grants it the moment the
// holder lets go. A timer breaks into it every watch_every_ms for `watch`; it
// is stopped while `watch` runs, so that the kit's own calls are never cut
// short by it, and it repeats while the request waits, so that a tick that
// comes just before the request is made cannot leave it asleep. On a shared
// file system the retry stays: NFS and SMB clients poll the server for a
// blocked lock at growing intervals, and a FUSE daemon need not let a signal
// break into a blocked request.
OpenStatus wait_for_hold(const std::string& path, bool truncate, bool append, bool (*watch)(),
                         int& fd_out) {
  const int fd = open_regular(path, O_RDWR | O_CLOEXEC | (append ? O_APPEND : 0));
  if (fd < 0) return OpenStatus::other;
  struct stat st {};
  if (file_system_kind(fd) != FileSystemKind::local || ::fstat(fd, &st) != 0 ||
      (st.st_mode & 0222) == 0) {
    ::close(fd);
    return OpenStatus::other;
  }
  static bool handler_set = false;
  if (!handler_set) {
    struct sigaction sa {};
    sa.sa_handler = on_watch_tick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (::sigaction(watch_signal(), &sa, nullptr) != 0) {
      ::close(fd);
      return OpenStatus::other;
    }
    handler_set = true;
  }
  sigevent sev{};
  sev.sigev_notify = SIGEV_THREAD_ID;
  sev.sigev_signo = watch_signal();
  sev._sigev_un._tid = ::gettid();  // the thread that waits
  timer_t timer;
  if (::timer_create(CLOCK_MONOTONIC, &sev, &timer) != 0) {
    ::close(fd);
    return OpenStatus::other;
  }
  itimerspec every{};
  every.it_value.tv_nsec = every.it_interval.tv_nsec = watch_every_ms * 1'000'000L;
  const itimerspec stop{};
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;  // the whole file, as an attempt asks
  OpenStatus result = OpenStatus::other;
  for (;;) {
    ::timer_settime(timer, 0, &every, nullptr);
    const int r = ::fcntl(fd, F_OFD_SETLKW, &lk);
    const int e = errno;
    if (r == 0) {
      // The timer goes before anything else runs, so that no tick cuts the
      // steps of the taken hold short; the file is on a local disk (asked
      // before the wait), where those steps need no asking again.
      ::timer_delete(timer);
      result = after_hold_taken(fd, truncate, FileSystemKind::local) ? OpenStatus::ok
                                                                     : OpenStatus::other;
      break;
    }
    ::timer_settime(timer, 0, &stop, nullptr);
    if (e != EINTR || !watch()) {
      ::timer_delete(timer);
      if (e == EINTR) result = OpenStatus::denied;
      break;
    }
  }
  if (result == OpenStatus::ok) {
    fd_out = fd;
  } else {
    ::close(fd);
  }
  return result;
}

bool locks_stay_on_this_machine(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  const std::string device =
      " " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + " ";
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    if (line.find(device) != std::string::npos && mount_keeps_locks_local(line)) return true;
  }
  return false;
}
