// The file seam's system calls on POSIX; see file_calls.h.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/file_calls.h"

namespace {

// Forwards the file seam's calls to Linux system calls, mostly one for one. Failures come back as
// -1 with the reason in errno, and nothing here retries, so interrupted calls and short counts
// reach the caller as they are. Both stat calls turn the system's record into a FileInfo through
// one helper, and both lock calls describe the same whole-file range, so a probe asks about
// exactly what a lock would take. The last calls serve reading past a client's caches, which
// matters for the file systems classed here as other than local.
void fill(const struct stat& st, FileInfo& out) {
  out.size = static_cast<int64_t>(st.st_size);
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  out.regular = S_ISREG(st.st_mode);
  out.directory = S_ISDIR(st.st_mode);
  // Judged from the mode bits alone, not from what this process may do: 0444 gives true, 0644
  // gives false.
  out.read_only = (st.st_mode & 0222) == 0;
  out.owner = static_cast<uint32_t>(st.st_uid);
  out.group = static_cast<uint32_t>(st.st_gid);
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  // Widened before multiplying, so that a 32-bit time cannot overflow: 2 s and 5 ns give
  // 2'000'000'005.
  out.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The kinds of file system whose clients keep their own caches of a file that
// other machines change: network file systems and FUSE (GlusterFS and the
// like). On a local disk every process sees one page cache.
FileSystemKind kind_of(long type) {
  // Unsigned, so that a value with the top bit set, such as 0xFF534D42, still matches its label
  // where long has 32 bits.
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

struct flock whole_file(short type) {
  // Zeroed because the F_OFD_ commands refuse a request whose l_pid is not 0.
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however long it grows
  return lk;
}

}  // namespace

int SystemFileCalls::open(const char* path, int flags, int mode) {
  // The no-sharing flag belongs to the seam, not to the system, so it is taken out before the
  // call.
  return ::open(path, flags & ~kOpenNoSharing, static_cast<mode_t>(mode));
}
int64_t SystemFileCalls::read(int fd, void* data, std::size_t n) {
  return ::read(fd, data, n);
}
int64_t SystemFileCalls::pread(int fd, void* data, std::size_t n, int64_t offset) {
  return ::pread(fd, data, n, static_cast<off_t>(offset));
}
int64_t SystemFileCalls::write(int fd, const void* data, std::size_t n) {
  return ::write(fd, data, n);
}
int SystemFileCalls::truncate(int fd, int64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length));
}
int SystemFileCalls::rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int SystemFileCalls::sync(int fd) {
  return ::fsync(fd);
}
int SystemFileCalls::data_sync(int fd) {
  return ::fdatasync(fd);
}
int64_t SystemFileCalls::seek(int fd, int64_t offset, int whence) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}
int64_t SystemFileCalls::size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
int SystemFileCalls::close(int fd) {
  return ::close(fd);
}
int SystemFileCalls::fstat(int fd, FileInfo& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  fill(st, out);
  return 0;
}
int SystemFileCalls::stat(const char* path, FileInfo& out) {
  struct stat st {};
  if (::stat(path, &st) != 0) return -1;
  fill(st, out);
  return 0;
}
int SystemFileCalls::access(const char* path, int how) {
  const int mode =
      (how & kMayRead ? R_OK : 0) | (how & kMayWrite ? W_OK : 0) | (how & kMayEnter ? X_OK : 0);
  // With no permission asked for, only the existence of the path is tested.
  return ::access(path, mode == 0 ? F_OK : mode);
}
int SystemFileCalls::list_folder(const char* path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(*path ? path : ".");
  if (!dir) return -1;
  // readdir returns null both at the end and on an error; only errno tells them apart. After an
  // error, names keeps the entries read so far.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Saved first, since closedir may change errno.
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0 ? 0 : -1;
}
int SystemFileCalls::current_folder(std::string& out) {
  char here[PATH_MAX];
  if (!::getcwd(here, sizeof here)) return -1;
  out = here;
  return 0;
}
int SystemFileCalls::get_flags(int fd) {
  return ::fcntl(fd, F_GETFL);
}
int SystemFileCalls::set_flags(int fd, int flags) {
  return ::fcntl(fd, F_SETFL, flags);
}
int SystemFileCalls::chmod(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}
int SystemFileCalls::chmod_path(const char* path, unsigned mode) {
  return ::chmod(path, static_cast<mode_t>(mode));
}
int SystemFileCalls::chown(int fd, uint32_t owner, uint32_t group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}
// The lock belongs to the open file description, not the process: a second open in the same
// process conflicts too, and closing that one does not release this lock. The descriptor must be
// open for writing. Without wait, a conflict fails at once with EAGAIN.
int SystemFileCalls::lock(int fd, bool wait) {
  struct flock lk = whole_file(F_WRLCK);
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lk);
}
int SystemFileCalls::lock_held_elsewhere(int fd) {
  struct flock lk = whole_file(F_WRLCK);
  // Takes no lock: the kernel overwrites lk with a conflicting lock, or sets only its type to
  // F_UNLCK. Asking as a writer also finds readers' locks.
  if (::fcntl(fd, F_OFD_GETLK, &lk) != 0) return -1;
  return lk.l_type == F_UNLCK ? 0 : 1;
}
int SystemFileCalls::unlink(const char* path) {
  return ::unlink(path);
}
FileSystemKind SystemFileCalls::file_system(int fd) {
  struct statfs sf {};
  if (::fstatfs(fd, &sf) != 0) return FileSystemKind::local;
  return kind_of(static_cast<long>(sf.f_type));
}

const int kOpenDirect = O_DIRECT;
const bool kClientsCacheHeldFiles = true;

int SystemFileCalls::drop_cached_pages(int fd) {
  // Returns its error instead of setting errno, hence the translation below; a length of 0 reaches
  // to the end of the file.
  const int e = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (e == 0) return 0;
  errno = e;
  return -1;
}
int SystemFileCalls::nudge_cache(int fd) {
  // Allocates space for the first byte while keeping size and contents, so even an empty file
  // still reports size 0.
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1);
}
int SystemFileCalls::refresh_size(int fd) {
  struct statx sx {};
  // The fetched size is dropped: the forced synchronisation with the server is what counts.
  return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx);
}

// With false, open_failure_kind never reports EACCES as held, so a permission refusal stays one
// even during a wait's attempt.
bool access_denied_can_be_a_hold() {
  return false;
}
