// The file seam's system calls on Windows, on the C run time's descriptors;
// see file_calls.h.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/file_calls.h"

namespace {

// One call moves at most this much, the run time's count being an unsigned int.
constexpr std::size_t kMaxCall = 1 << 30;

}  // namespace

int SystemFileCalls::open(const char* path, int flags, int mode) {
  return ::_open(path, flags, mode);
}
int64_t SystemFileCalls::read(int fd, void* data, std::size_t n) {
  return ::_read(fd, data, static_cast<unsigned>(n < kMaxCall ? n : kMaxCall));
}
int64_t SystemFileCalls::write(int fd, const void* data, std::size_t n) {
  return ::_write(fd, data, static_cast<unsigned>(n < kMaxCall ? n : kMaxCall));
}
int SystemFileCalls::truncate(int fd, int64_t length) {
  return ::_chsize_s(fd, length) == 0 ? 0 : -1;
}
int SystemFileCalls::rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int SystemFileCalls::sync(int fd) {
  return ::_commit(fd);
}
int SystemFileCalls::data_sync(int fd) {
  return ::_commit(fd);
}
int64_t SystemFileCalls::seek(int fd, int64_t offset, int whence) {
  return ::_lseeki64(fd, offset, whence);
}
int64_t SystemFileCalls::size(int fd) {
  struct _stati64 st {};
  return ::_fstati64(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
int SystemFileCalls::close(int fd) {
  return ::_close(fd);
}
