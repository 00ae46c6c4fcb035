// The file seam: the system calls behind the streams, the shared opens and the
// whole-file replace (open, read, write, truncate, rename, sync, and placing,
// measuring and closing a descriptor) go through one small interface, as the
// clock and the caller's line do, so that a test can put a failing disk under
// any writer. FaultyFiles is that test's disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class FileOp { open, read, write, truncate, rename, sync };

struct FileCalls {
  virtual ~FileCalls() = default;
  virtual int open(const char* path, int flags, int mode) = 0;
  virtual int64_t read(int fd, void* data, std::size_t n) = 0;
  virtual int64_t write(int fd, const void* data, std::size_t n) = 0;
  virtual int truncate(int fd, int64_t length) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int sync(int fd) = 0;
  // Flushes the data (not every attribute) before a descriptor is let go.
  virtual int data_sync(int fd) = 0;
  // As lseek: whence 0 set, 1 current, 2 end; gives the new offset or -1.
  virtual int64_t seek(int fd, int64_t offset, int whence) = 0;
  // The file's size in bytes, or -1.
  virtual int64_t size(int fd) = 0;
  virtual int close(int fd) = 0;
};

// The calls in use: the system's, unless a test installed its own.
FileCalls& file_calls();
// Installs calls (nullptr puts the system's back). The caller keeps ownership.
void set_file_calls(FileCalls* calls);

// The system's calls, as they are: errors, EINTR included, come back to the
// caller, which decides whether to try again (file_calls_posix.cc and
// file_calls_win32.cc; on Windows the descriptors are the C run time's).
struct SystemFileCalls : FileCalls {
  int open(const char* path, int flags, int mode) override;
  int64_t read(int fd, void* data, std::size_t n) override;
  int64_t write(int fd, const void* data, std::size_t n) override;
  int truncate(int fd, int64_t length) override;
  int rename(const char* from, const char* to) override;
  int sync(int fd) override;
  int data_sync(int fd) override;
  int64_t seek(int fd, int64_t offset, int whence) override;
  int64_t size(int fd) override;
  int close(int fd) override;
};

// A disk for tests that fails when told to. Every call is counted, by its kind
// and in all; a fault names the call it hits (the nth of a kind, or the nth
// call of any kind), and what happens then:
//  - fail: the call does nothing and fails with `error` (ENOSPC, EIO, EACCES...);
//  - short_write: a write writes only `bytes` of what it was given (then, as
//    the disk would, the next write fails with ENOSPC);
//  - interrupt: the call does nothing and fails with EINTR, as after a signal.
// Each fault hits once. Calls that no fault hits go to the system. Placing,
// measuring, closing and the data flush before a close are neither counted nor
// failed: they go straight to the system.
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
  // The disk fills up once `bytes` more bytes have been written: the write that
  // crosses the mark is short, every later one fails with ENOSPC.
  void full_after(int64_t bytes) { room_ = bytes; }
  // Calls made so far, of one kind and in all, and the faults that hit.
  int64_t count(FileOp op) const { return counts[static_cast<int>(op)]; }
  int64_t total = 0;
  int hits = 0;

  std::vector<Fault> faults;
  int64_t counts[6] = {};

  int open(const char* path, int flags, int mode) override;
  int64_t read(int fd, void* data, std::size_t n) override;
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

 private:
  // Counts the call; gives the fault that hits it, or nullptr.
  Fault* next(FileOp op);
  bool disk_full_ = false;  // after a short write: later writes fail with ENOSPC
  int64_t room_ = -1;       // bytes the disk still takes; -1: no end
  SystemFileCalls system_;
};

// For tests: installs a FaultyFiles of its own whose disk is full after
// `bytes` more bytes (0: full now); -1 puts the system's calls back.
void set_disk_full_after(int64_t bytes);
