// The file seam: every system call the programs make on files and folders
// (open, read, write, truncate, rename, sync, the file's facts, its flags, the
// record lock, unlink, access, owner and mode, a folder's names and the
// current folder, and placing, measuring and closing a descriptor) goes through one small
// interface, as the clock and the caller's line do, so that a test can put a failing disk under any
// writer. The failing disk itself lives with the other test doubles (tests/support/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The kinds of call a failing disk counts and can fail: each call of the seam
// belongs to one (see FileCalls). Placing, measuring and closing a descriptor
// and the flush before a close belong to none.
enum class FileOp {
  open,
  read,
  write,
  truncate,
  rename,
  sync,
  stat,  // the facts of a file or a path, the access check, a folder's names
  lock,  // taking the record lock, and asking who holds it
  unlink,
  change,  // the descriptor's flags, the file's mode and owner
  count_   // the number of kinds
};

// Where a file lives decides what a hold must do beyond excluding others: on
// a network file system or FUSE each machine's client caches the file, so a
// new holder reads past those caches and a holder that wrote flushes its data
// to the server before it lets go.
enum class FileSystemKind { local, nfs, fuse, other_network };

// What the system says of a file (stat(2) on POSIX; on Windows the run time's
// stat and the file's attributes).
struct FileInfo {
  int64_t size = 0;
  unsigned mode = 0;     // the permission bits (07777); on Windows 0444 or 0666
  bool regular = false;  // an ordinary file (no directory, device, FIFO, socket)
  bool directory = false;
  bool read_only = false;  // no write bit at all, or the read-only attribute
  uint32_t owner = 0;      // user and group (0 on Windows)
  uint32_t group = 0;
  uint64_t device = 0;  // device and file number: the same two, the same file
  uint64_t inode = 0;   // (0 where the system does not say)
  // When the contents last changed, in nanoseconds since 1970 (only ever
  // compared with another file's).
  int64_t modified_ns = 0;
};

// An extra open flag of the seam: on Windows the file is opened with no
// sharing at all (the DOS deny-read/write open: every other open is refused
// while this one lasts); POSIX has no such open and ignores it.
inline constexpr int kOpenNoSharing = 0x40000000;

// What access asks of a path, in the seam's own bits (none: whether it is
// there at all): may this user read it, write it (a folder: make files in
// it), and reach the files in a folder. Each system turns them into its own.
inline constexpr int kMayRead = 1;
inline constexpr int kMayWrite = 2;
inline constexpr int kMayEnter = 4;

// Bits of read_past_caches's answer: what the file system would not do.
inline constexpr int kDirectRefused = 1;  // reads past the page cache
inline constexpr int kNudgeRefused = 2;   // the FUSE cache nudge

// Every call gives what the system call gives (-1 with errno set on failure,
// unless said otherwise); errors, EINTR included, come back to the caller,
// which decides whether to try again.
struct FileCalls {
  virtual ~FileCalls() = default;
  // open(2) with the system's own flags (and kOpenNoSharing); a descriptor.
  virtual int open(const char* path, int flags, int mode) = 0;
  virtual int64_t read(int fd, void* data, std::size_t n) = 0;
  // Reads at `offset` without moving the descriptor's place (FileOp::read).
  virtual int64_t pread(int fd, void* data, std::size_t n, int64_t offset) = 0;
  virtual int64_t write(int fd, const void* data, std::size_t n) = 0;
  virtual int truncate(int fd, int64_t length) = 0;
  // Moves `from` over `to`, replacing a file that stands there.
  virtual int rename(const char* from, const char* to) = 0;
  virtual int sync(int fd) = 0;
  // Flushes the data (not every attribute) before a descriptor is let go.
  virtual int data_sync(int fd) = 0;
  // As lseek: whence 0 set, 1 current, 2 end; gives the new offset or -1.
  virtual int64_t seek(int fd, int64_t offset, int whence) = 0;
  // The file's size in bytes, or -1.
  virtual int64_t size(int fd) = 0;
  virtual int close(int fd) = 0;
  // The facts of an open file, and of a path (links followed) (FileOp::stat).
  virtual int fstat(int fd, FileInfo& out) = 0;
  virtual int stat(const char* path, FileInfo& out) = 0;
  // access(2) with the kMay bits above: may this user do that to the path
  // (FileOp::stat).
  virtual int access(const char* path, int how) = 0;
  // The names in a folder ("" for the current one), in no order and without
  // "." and ".." (FileOp::stat).
  virtual int list_folder(const char* path, std::vector<std::string>& names) = 0;
  // The current folder as a whole path (FileOp::stat).
  virtual int current_folder(std::string& out) = 0;
  // The descriptor's status flags (F_GETFL, F_SETFL) (FileOp::change).
  virtual int get_flags(int fd) = 0;
  virtual int set_flags(int fd, int flags) = 0;
  // The file's permission bits and owner (FileOp::change); on Windows the
  // owner is the system's business and the call does nothing.
  virtual int chmod(int fd, unsigned mode) = 0;
  virtual int chown(int fd, uint32_t owner, uint32_t group) = 0;
  // The permission bits of a path, for a file this program must not open for
  // writing to change them (FileOp::change); on Windows the read-only
  // attribute, which no write bit sets.
  virtual int chmod_path(const char* path, unsigned mode) = 0;
  // The hold: an exclusive lock over the whole file that belongs to this open
  // (an open-file-description lock on POSIX, LockFileEx on Windows). Without
  // `wait` a lock that another open holds fails at once with EAGAIN or EACCES;
  // with it the call waits for it (a signal breaks in with EINTR).
  virtual int lock(int fd, bool wait) = 0;
  // 1 when another open holds a lock on the file, 0 when none does (FileOp::lock).
  virtual int lock_held_elsewhere(int fd) = 0;
  virtual int unlink(const char* path) = 0;
  // Where the file lives (a measuring call: local when the system does not say).
  virtual FileSystemKind file_system(int fd) = 0;
  // The steps of read_past_caches (below) besides the descriptor's flags:
  // drops this client's cached pages of the file (FileOp::sync); a one-byte
  // allocation that keeps the size and changes no byte, after which a FUSE
  // client forgets what it cached of the file (FileOp::write); the file's
  // size fetched afresh from the server (FileOp::stat).
  virtual int drop_cached_pages(int fd) = 0;
  virtual int nudge_cache(int fd) = 0;
  virtual int refresh_size(int fd) = 0;
};

// On a file system of several machines, makes what this open reads next come
// from the server and not from this client's caches, in steps of the seam
// that a failing disk can fail one by one; gives the bits above for what the
// file system refused.
int read_past_caches(int fd, FileSystemKind kind);

// The calls in use: the system's, unless a test installed its own.
FileCalls& file_calls();
// Installs calls (nullptr puts the system's back). The caller keeps ownership.
void set_file_calls(FileCalls* calls);

// ---- The system's part (file_calls_posix.cc, file_calls_win32.cc) ----------
// The system's calls, as they are. On Windows the descriptors are the C run
// time's, and the run time's errors come back as its errno values.
struct SystemFileCalls : FileCalls {
  int open(const char* path, int flags, int mode) override;
  int64_t read(int fd, void* data, std::size_t n) override;
  int64_t pread(int fd, void* data, std::size_t n, int64_t offset) override;
  int64_t write(int fd, const void* data, std::size_t n) override;
  int truncate(int fd, int64_t length) override;
  int rename(const char* from, const char* to) override;
  int sync(int fd) override;
  int data_sync(int fd) override;
  int64_t seek(int fd, int64_t offset, int whence) override;
  int64_t size(int fd) override;
  int close(int fd) override;
  int fstat(int fd, FileInfo& out) override;
  int stat(const char* path, FileInfo& out) override;
  int access(const char* path, int how) override;
  int list_folder(const char* path, std::vector<std::string>& names) override;
  int current_folder(std::string& out) override;
  int get_flags(int fd) override;
  int set_flags(int fd, int flags) override;
  int chmod(int fd, unsigned mode) override;
  int chown(int fd, uint32_t owner, uint32_t group) override;
  int chmod_path(const char* path, unsigned mode) override;
  int lock(int fd, bool wait) override;
  int lock_held_elsewhere(int fd) override;
  int unlink(const char* path) override;
  FileSystemKind file_system(int fd) override;
  int drop_cached_pages(int fd) override;
  int nudge_cache(int fd) override;
  int refresh_size(int fd) override;
};
// The flag that takes an open's reads and writes past the page cache
// (O_DIRECT), and whether a client of a network file system keeps caches of a
// held file that a holder must read past (false on Windows, whose redirector
// serves a held file from the server).
extern const int kOpenDirect;
extern const bool kClientsCacheHeldFiles;
// True where an open refused with access denied can be another process's
// hold (Windows answers so for a file being deleted); false on POSIX, where
// a hold is only ever a lock conflict.
bool access_denied_can_be_a_hold();
