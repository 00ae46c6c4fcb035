// A disk for tests that fails when told to, put under the programs through
// the file seam (platform/file_calls.h). Every counted call is counted, by its
// kind and in all; a fault names the call it hits (the nth of a kind, or the
// nth call of any kind), and what happens then:
//  - fail: the call does nothing and fails with `error` (ENOSPC, EIO, EACCES...);
//  - short_write: a write writes only `bytes` of what it was given (then, as
//    the disk would, the next write fails with ENOSPC);
//  - interrupt: the call does nothing and fails with EINTR, as after a signal.
// Each fault hits once. Calls that no fault hits go to the system. Placing,
// measuring and closing a descriptor, the data flush before a close, and the
// questions of where a file lives are neither counted nor failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_calls.h"

struct FaultyFiles : FileCalls {
  enum class Kind { fail, short_write, interrupt };
  struct Fault {
    bool any_op = false;  // count calls of every kind instead of `op`
    FileOp op = FileOp::write;
    int64_t nth = 1;  // 1: the first such call from now
    Kind kind = Kind::fail;
    int error = 0;
    std::size_t bytes = 0;
    bool done = false;
  };
  // Shorthands for the usual faults; each counts from the calls made so far.
  void fail(FileOp op, int64_t nth, int error);
  void fail_any(int64_t nth, int error);
  void short_write(int64_t nth, std::size_t bytes);
  void interrupt(FileOp op, int64_t nth);
  void interrupt_any(int64_t nth);
  // The disk fills up once `bytes` more bytes have been written: the write that
  // crosses the mark is short, every later one fails with ENOSPC.
  void full_after(int64_t bytes) { room_ = bytes; }
  // Calls made so far, of one kind and in all, and the faults that hit.
  int64_t count(FileOp op) const { return counts[static_cast<int>(op)]; }
  int64_t total = 0;
  int hits = 0;

  std::vector<Fault> faults;
  int64_t counts[static_cast<int>(FileOp::count_)] = {};

  int open(const char* path, int flags, int mode) override;
  int64_t read(int fd, void* data, std::size_t n) override;
  int64_t pread(int fd, void* data, std::size_t n, int64_t offset) override;
  int64_t write(int fd, const void* data, std::size_t n) override;
  int truncate(int fd, int64_t length) override;
  int rename(const char* from, const char* to) override;
  int sync(int fd) override;
  int data_sync(int fd) override { return system_.data_sync(fd); }
  int64_t seek(int fd, int64_t offset, int whence) override {
    return system_.seek(fd, offset, whence);
  }
  int64_t size(int fd) override { return system_.size(fd); }
  int close(int fd) override { return system_.close(fd); }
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
  FileSystemKind file_system(int fd) override { return system_.file_system(fd); }
  int drop_cached_pages(int fd) override;
  int nudge_cache(int fd) override;
  int refresh_size(int fd) override;

 private:
  // Counts the call; gives the fault that hits it, or nullptr.
  Fault* next(FileOp op);
  // Counts the call and fails it as its fault says (true: it failed, errno set).
  bool hit(FileOp op);
  bool disk_full_ = false;  // after a short write: later writes fail with ENOSPC
  int64_t room_ = -1;       // bytes the disk still takes; -1: no end
  SystemFileCalls system_;
};

// Installs a FaultyFiles of its own whose disk is full after `bytes` more
// bytes (0: full now); -1 puts the system's calls back.
void set_disk_full_after(int64_t bytes);

// Puts `calls` under the programs for one scope and the calls from before
// back at its end, however the scope is left.
class ScopedFileCalls {
 public:
  explicit ScopedFileCalls(FileCalls& calls) : previous_(&file_calls()) { set_file_calls(&calls); }
  ~ScopedFileCalls() { set_file_calls(previous_); }
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

 private:
  FileCalls* previous_;
};
