// Whole-file replace on POSIX, the system calls: the temporary file made with
// O_CREAT | O_EXCL | O_NOFOLLOW, the permission bits carried over, fsync, the
// rename and the directory's flush; see atomic_replace_system.h.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/atomic_replace_system.h"
#include "platform/file_calls.h"
#include "platform/stream.h"

namespace {

// The system calls the replace makes, in one place, so that a seam can put a
// failing call in the place of any of them. The writes themselves go through
// Stream::write.
struct ReplaceCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*stat)(const char* path, struct stat* st);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*close)(int fd);
};

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = file_calls().open(path, flags, static_cast<int>(mode));
  } while (retry_file_call(fd));
  return fd;
}
// Syncing and renaming go through the file seam too, so that a test can fail them.
int sync_file(int fd) {
  return file_calls().sync(fd);
}
int rename_file(const char* from, const char* to) {
  return file_calls().rename(from, to);
}

const ReplaceCalls sys = {open_retrying, ::stat,   ::fchmod, sync_file,
                          rename_file,   ::unlink, ::close};

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

constexpr int kTempFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

int replace_open_temp(const std::string& path, unsigned mode) {
  return sys.open(path.c_str(), kTempFlags, static_cast<mode_t>(mode));
}

void replace_keep_permissions(const std::string& path, int fd) {
  struct stat st {};
  if (sys.stat(path.c_str(), &st) == 0 && sys.fchmod(fd, st.st_mode & 07777) != 0) {
  }
}

int replace_sync(int fd) {
  return sys.fsync(fd);
}

int replace_move(const std::string& from, const std::string& to) {
  return sys.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void replace_sync_directory(const std::string& path) {
  const int dfd = sys.open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    sys.fsync(dfd);
    sys.close(dfd);
  }
}

void replace_remove(const std::string& path) {
  sys.unlink(path.c_str());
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
