// Whole-file replace on POSIX, the system calls: the temporary file made with
// O_CREAT | O_EXCL | O_NOFOLLOW, the owner and the permission bits carried over, fsync, the
// rename and the directory's flush, every one through the file seam; see
// atomic_replace.h.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/stream.h"

namespace {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

constexpr int kTempFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

int error_of(int result) {
  return result == 0 ? 0 : (errno ? errno : EIO);
}

}  // namespace

int replace_open_temp(const std::string& path, unsigned mode, int& fd) {
  do {
    fd = file_calls().open(path.c_str(), kTempFlags, static_cast<int>(mode));
  } while (retry_file_call(fd));
  return fd < 0 ? (errno ? errno : EIO) : 0;
}

// The owner and group go first (a change of owner can clear the set-id bits),
// and only where they differ from the new file's: root replacing a file of
// the BBS user's keeps it the user's. Others cannot give a file away; for
// them the new file stays their own.
int replace_keep_permissions(const std::string& path, int fd) {
  FileCalls& calls = file_calls();
  FileInfo old_file, new_file;
  if (calls.stat(path.c_str(), old_file) != 0) return errno == ENOENT ? 0 : errno;
  int error = 0;
  if (calls.fstat(fd, new_file) != 0) {
    error = errno;
  } else if ((old_file.owner != new_file.owner || old_file.group != new_file.group) &&
             calls.chown(fd, old_file.owner, old_file.group) != 0) {
    error = errno;
  }
  if (calls.chmod(fd, old_file.mode) != 0) error = errno;
  return error;
}

int replace_sync(int fd) {
  return error_of(file_calls().sync(fd));
}

int replace_move(const std::string& from, const std::string& to) {
  return error_of(file_calls().rename(from.c_str(), to.c_str()));
}

int replace_sync_directory(const std::string& path) {
  FileCalls& calls = file_calls();
  const int dfd = calls.open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) return errno;
  const int e = error_of(calls.sync(dfd));
  calls.close(dfd);
  return e;
}

int replace_remove(const std::string& path) {
  return error_of(file_calls().unlink(path.c_str()));
}

int replace_open_left_over(const std::string& path, int& fd) {
  fd = open_regular(path, O_RDWR | O_NOFOLLOW);
  return fd < 0 ? (errno ? errno : EIO) : 0;
}

bool replace_moves_open_files() {
  return true;
}

uint64_t replace_name_seed() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 20) ^
         (static_cast<uint64_t>(::getpid()) << 40);
}

std::string_view replace_name_chars() {
  return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}
