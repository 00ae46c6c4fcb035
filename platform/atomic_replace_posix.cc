// Whole-file replace through a temporary file and a rename, on POSIX; see atomic_replace.h.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/atomic_replace.h"
#include "platform/file_calls.h"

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
  } while (fd < 0 && errno == EINTR && !stop_requested());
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

ReplaceResult failed(FileReplace& r, ReplaceStatus status, int error) {
  if (r.result.ok()) r.result = {status, error};
  return r.result;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Six characters of a name that no other replace is likely to be using now.
std::string random_suffix() {
  static uint64_t counter = 0;  // only ever makes names differ; no state beyond that
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 20) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    s.push_back(kChars[x % (sizeof kChars - 1)]);
  }
  return s;
}

constexpr int kTempFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

FileReplace::~FileReplace() {
  if (out) {
    out.reset();
    sys.unlink(temp_path.c_str());
  }
}

ReplaceResult begin_replace(FileReplace& r, const std::string& path,
                            const ReplaceOptions& options) {
  r.path = path;
  r.result = {};
  int fd = -1;
  if (!options.temp_path.empty()) {
    r.temp_path = options.temp_path;
    sys.unlink(r.temp_path.c_str());  // a left-over; what cannot go makes the open fail
    fd = sys.open(r.temp_path.c_str(), kTempFlags, options.new_file_mode);
  } else {
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
      r.temp_path = path + "." + random_suffix();
      fd = sys.open(r.temp_path.c_str(), kTempFlags, options.new_file_mode);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) return failed(r, ReplaceStatus::no_temp, errno);
  StreamMode mode;
  mode.write = true;
  mode.text = false;
  r.out = std::make_unique<Stream>(fd, mode);
  // The old file's permission bits are kept; failing that only they are lost.
  struct stat st {};
  if (sys.stat(path.c_str(), &st) == 0 && sys.fchmod(fd, st.st_mode & 07777) != 0) {
  }
  return r.result;
}

ReplaceResult replace_write(FileReplace& r, std::string_view bytes) {
  if (!r.result.ok() || !r.out) return r.result;
  errno = 0;
  if (r.out->write(bytes.data(), bytes.size()) != bytes.size()) {
    return failed(r, ReplaceStatus::write, errno ? errno : EIO);
  }
  return r.result;
}

ReplaceResult finish_replace(FileReplace& r) {
  if (!r.result.ok() || !r.out) return r.result;
  if (sys.fsync(r.out->fd()) != 0) return failed(r, ReplaceStatus::write, errno);
  r.out.reset();
  if (sys.rename(r.temp_path.c_str(), r.path.c_str()) != 0) {
    const int e = errno;
    sys.unlink(r.temp_path.c_str());
    return failed(r, ReplaceStatus::rename, e);
  }
  const int dfd = sys.open(directory_of(r.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    sys.fsync(dfd);
    sys.close(dfd);
  }
  return r.result;
}

ReplaceResult replace_file(const std::string& path, std::string_view bytes,
                           const ReplaceOptions& options) {
  FileReplace r;
  begin_replace(r, path, options);
  replace_write(r, bytes);
  return finish_replace(r);
}
