// The file seam and its failing disk for tests; see file_calls.h.
#include "platform/file_calls.h"

#include <errno.h>

namespace {

SystemFileCalls system_calls;
FileCalls* installed = nullptr;

}  // namespace

FileCalls& file_calls() {
  return installed ? *installed : system_calls;
}

void set_file_calls(FileCalls* calls) {
  installed = calls;
}

void FaultyFiles::fail(FileOp op, int64_t nth, int error) {
  Fault f;
  f.op = op;
  f.nth = count(op) + nth;
  f.error = error;
  faults.push_back(f);
}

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

int FaultyFiles::open(const char* path, int flags, int mode) {
  if (Fault* f = next(FileOp::open)) {
    errno = f->error;
    return -1;
  }
  return system_.open(path, flags, mode);
}

int64_t FaultyFiles::read(int fd, void* data, std::size_t n) {
  if (Fault* f = next(FileOp::read)) {
    errno = f->error;
    return -1;
  }
  return system_.read(fd, data, n);
}

int64_t FaultyFiles::write(int fd, const void* data, std::size_t n) {
  Fault* f = next(FileOp::write);
  if (f && f->kind == Kind::short_write) {
    disk_full_ = true;
    if (f->bytes < n) n = f->bytes;
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    return system_.write(fd, data, n);
  }
  if (f) {
    errno = f->error;
    return -1;
  }
  if (disk_full_ || room_ == 0) {
    errno = ENOSPC;
    return -1;
  }
  if (room_ > 0 && static_cast<int64_t>(n) > room_) n = static_cast<std::size_t>(room_);
  const int64_t w = system_.write(fd, data, n);
  if (w > 0 && room_ > 0) room_ -= w;
  return w;
}

void set_disk_full_after(int64_t bytes) {
  static FaultyFiles disk;
  if (bytes < 0) {
    set_file_calls(nullptr);
    return;
  }
  disk = FaultyFiles{};
  disk.full_after(bytes);
  set_file_calls(&disk);
}

int FaultyFiles::truncate(int fd, int64_t length) {
  if (Fault* f = next(FileOp::truncate)) {
    errno = f->error;
    return -1;
  }
  return system_.truncate(fd, length);
}

int FaultyFiles::rename(const char* from, const char* to) {
  if (Fault* f = next(FileOp::rename)) {
    errno = f->error;
    return -1;
  }
  return system_.rename(from, to);
}

int FaultyFiles::sync(int fd) {
  if (Fault* f = next(FileOp::sync)) {
    errno = f->error;
    return -1;
  }
  return system_.sync(fd);
}
