// The file seam's system calls on POSIX; see file_calls.h.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_calls.h"

int SystemFileCalls::open(const char* path, int flags, int mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
int64_t SystemFileCalls::read(int fd, void* data, std::size_t n) {
  return ::read(fd, data, n);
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
