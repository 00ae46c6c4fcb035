// The failing disk for tests; see faulty_files.h.
#include "tests/support/faulty_files.h"

#include <errno.h>

// Counts calls by kind and in all, and lets an armed fault take the place of the call whose number
// it holds. The arming methods turn "nth from now" into an absolute number by adding the counts so
// far, and next() compares that number after counting the call. Most overrides go through hit(),
// which turns a fault into -1 with errno set; write() calls next() itself because it may also end
// short or run out of room.
void FaultyFiles::fail(FileOp op, int64_t nth, int error) {
  Fault f;
  f.op = op;
  f.nth = count(op) + nth;
  f.error = error;
  faults.push_back(f);
}

// Counts from `total`, so the kind of call does not matter: with 5 calls made, nth 2 hits the 7th.
void FaultyFiles::fail_any(int64_t nth, int error) {
  Fault f;
  f.any_op = true;
  f.nth = total + nth;
  f.error = error;
  faults.push_back(f);
}

void FaultyFiles::short_write(int64_t nth, std::size_t bytes) {
  Fault f;
  f.op = FileOp::write;
  f.nth = count(FileOp::write) + nth;
  f.kind = Kind::short_write;
  f.bytes = bytes;
  faults.push_back(f);
}

void FaultyFiles::interrupt(FileOp op, int64_t nth) {
  Fault f;
  f.op = op;
  f.nth = count(op) + nth;
  f.kind = Kind::interrupt;
  f.error = EINTR;
  faults.push_back(f);
}

void FaultyFiles::interrupt_any(int64_t nth) {
  Fault f;
  f.any_op = true;
  f.nth = total + nth;
  f.kind = Kind::interrupt;
  f.error = EINTR;
  faults.push_back(f);
}

// Both counters go up before the comparison, so nth 1 means the very next call. Of two faults on
// the same call the earlier armed one hits; the other's number has then passed and it stays unhit.
// The pointer leads into `faults` and holds only until that vector grows.
FaultyFiles::Fault* FaultyFiles::next(FileOp op) {
  const int64_t n = ++counts[static_cast<int>(op)];
  ++total;
  for (Fault& f : faults) {
    if (f.done) continue;
    if (f.any_op ? f.nth == total : (f.op == op && f.nth == n)) {
      f.done = true;
      ++hits;
      return &f;
    }
  }
  return nullptr;
}

bool FaultyFiles::hit(FileOp op) {
  Fault* f = next(op);
  if (!f) return false;
  errno = f->kind == Kind::interrupt ? EINTR : f->error;
  return true;
}

int FaultyFiles::open(const char* path, int flags, int mode) {
  return hit(FileOp::open) ? -1 : system_.open(path, flags, mode);
}

int64_t FaultyFiles::read(int fd, void* data, std::size_t n) {
  return hit(FileOp::read) ? -1 : system_.read(fd, data, n);
}

int64_t FaultyFiles::pread(int fd, void* data, std::size_t n, int64_t offset) {
  return hit(FileOp::read) ? -1 : system_.pread(fd, data, n, offset);
}

int64_t FaultyFiles::write(int fd, const void* data, std::size_t n) {
  Fault* f = next(FileOp::write);
  if (f && f->kind == Kind::short_write) {
    // From here on every write that no fault hits fails with ENOSPC, whatever room_ says.
    disk_full_ = true;
    if (f->bytes < n) n = f->bytes;
    // A short write of 0 bytes is reported as a full disk, not as a write that returned 0.
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    return system_.write(fd, data, n);
  }
  if (f) {
    errno = f->kind == Kind::interrupt ? EINTR : f->error;
    return -1;
  }
  if (disk_full_ || room_ == 0) {
    errno = ENOSPC;
    return -1;
  }
  // With 10 bytes of room a write of 16 goes out as 10 and leaves room 0, so the next one fails
  // above; -1 sets no limit.
  if (room_ > 0 && static_cast<int64_t>(n) > room_) n = static_cast<std::size_t>(room_);
  const int64_t w = system_.write(fd, data, n);
  // Takes off what the system really wrote, and leaves the -1 of an endless disk alone.
  if (w > 0 && room_ > 0) room_ -= w;
  return w;
}

int FaultyFiles::truncate(int fd, int64_t length) {
  return hit(FileOp::truncate) ? -1 : system_.truncate(fd, length);
}
int FaultyFiles::rename(const char* from, const char* to) {
  return hit(FileOp::rename) ? -1 : system_.rename(from, to);
}
int FaultyFiles::sync(int fd) {
  return hit(FileOp::sync) ? -1 : system_.sync(fd);
}
int FaultyFiles::fstat(int fd, FileInfo& out) {
  return hit(FileOp::stat) ? -1 : system_.fstat(fd, out);
}
int FaultyFiles::stat(const char* path, FileInfo& out) {
  return hit(FileOp::stat) ? -1 : system_.stat(path, out);
}
int FaultyFiles::access(const char* path, int how) {
  return hit(FileOp::stat) ? -1 : system_.access(path, how);
}
int FaultyFiles::list_folder(const char* path, std::vector<std::string>& names) {
  return hit(FileOp::stat) ? -1 : system_.list_folder(path, names);
}
int FaultyFiles::current_folder(std::string& out) {
  return hit(FileOp::stat) ? -1 : system_.current_folder(out);
}
int FaultyFiles::drop_cached_pages(int fd) {
  return hit(FileOp::sync) ? -1 : system_.drop_cached_pages(fd);
}
int FaultyFiles::nudge_cache(int fd) {
  return hit(FileOp::write) ? -1 : system_.nudge_cache(fd);
}
int FaultyFiles::refresh_size(int fd) {
  return hit(FileOp::stat) ? -1 : system_.refresh_size(fd);
}
int FaultyFiles::get_flags(int fd) {
  return hit(FileOp::change) ? -1 : system_.get_flags(fd);
}
int FaultyFiles::set_flags(int fd, int flags) {
  return hit(FileOp::change) ? -1 : system_.set_flags(fd, flags);
}
int FaultyFiles::chmod(int fd, unsigned mode) {
  return hit(FileOp::change) ? -1 : system_.chmod(fd, mode);
}
int FaultyFiles::chown(int fd, uint32_t owner, uint32_t group) {
  return hit(FileOp::change) ? -1 : system_.chown(fd, owner, group);
}
int FaultyFiles::lock(int fd, bool wait) {
  return hit(FileOp::lock) ? -1 : system_.lock(fd, wait);
}
int FaultyFiles::lock_held_elsewhere(int fd) {
  return hit(FileOp::lock) ? -1 : system_.lock_held_elsewhere(fd);
}
int FaultyFiles::chmod_path(const char* path, unsigned mode) {
  return hit(FileOp::change) ? -1 : system_.chmod_path(path, mode);
}
int FaultyFiles::unlink(const char* path) {
  return hit(FileOp::unlink) ? -1 : system_.unlink(path);
}

void set_disk_full_after(int64_t bytes) {
  static FaultyFiles disk;
  if (bytes < 0) {
    set_file_calls(nullptr);
    return;
  }
  // A fresh object drops the counts, faults and full state of an earlier use; the static storage
  // keeps the installed pointer valid after the return.
  disk = FaultyFiles{};
  disk.full_after(bytes);
  set_file_calls(&disk);
}
