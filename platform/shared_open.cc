// Exclusive opens with retry for files shared between nodes; see shared_open.h.
#include "platform/shared_open.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {

int16_t node_number = 0;
void (*poll_hook)() = nullptr;
SharedWaitStats stats;

enum class Kind { plain, append, create, update };

// True for an existing file without write permission bits: it stands for the
// DOS read-only attribute, which refuses every open for writing, even to root.
bool read_only_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

std::unique_ptr<Stream> open_held(const std::string& path, std::string_view mode, Kind kind) {
  StreamMode m;
  if (!parse_stream_mode(mode, m)) return nullptr;
  if (node_number <= 1) {
    // The plain open refuses to write a read-only file as the DOS run time does;
    // reading it is allowed.
    if ((m.write || kind == Kind::update) && read_only_file(path)) return nullptr;
    if (kind != Kind::update) return open_stream(path, mode);
    int fd = open_regular(path, O_RDWR | O_CREAT | O_CLOEXEC);
    if (fd >= 0 && too_long_to_read(fd, m)) {
      ::close(fd);
      return nullptr;
    }
    return fd < 0 ? nullptr : std::make_unique<Stream>(fd, m);
  }

  Clock& clock = the_clock();
  const int64_t start_ms = clock.millis();
  bool waited = false;
  for (;;) {
    int fd = -1;
    OpenStatus st = try_open_exclusive(path, kind != Kind::plain, kind == Kind::create,
                                       kind == Kind::append || m.append, fd);
    if (st == OpenStatus::ok) {
      if (too_long_to_read(fd, m)) {
        ::close(fd);
        return nullptr;
      }
      if (waited) {
        int64_t ms = clock.millis() - start_ms;
        if (ms > stats.longest_wait_ms) stats.longest_wait_ms = ms;
      }
      drop_trailing_ctrl_z(fd, m);
      return std::make_unique<Stream>(fd, m);
    }
    if (st != OpenStatus::denied) return nullptr;
    if (!waited) ++stats.waits;
    waited = true;
    ++stats.attempts;
    if (clock.millis() - start_ms >= lock_wait_ms) return nullptr;
    if (poll_hook) {
      poll_hook();
    } else {
      clock.sleep_ms(1);
    }
  }
}

}  // namespace

void shared_set_node(int16_t node) {
  node_number = node;
}
void shared_set_poll(void (*poll)()) {
  poll_hook = poll;
}
const SharedWaitStats& shared_wait_stats() {
  return stats;
}

OpenStatus try_open_exclusive(const std::string& path, bool create, bool truncate, bool append,
                              int& fd_out) {
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0) | (append ? O_APPEND : 0);
  // Never a FIFO, a device or a directory: those fail at once, without a wait.
  const int fd = open_regular(path, flags);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)
      return OpenStatus::denied;
    if (errno == ENOENT || errno == ENOTDIR) return OpenStatus::missing;
    return OpenStatus::other;
  }
  // A file without write permission bits stands for the DOS read-only
  // attribute: asking for write access is denied, even to root.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return OpenStatus::other;
  }
  if ((st.st_mode & 0222) == 0) {
    ::close(fd);
    return OpenStatus::denied;
  }
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however long it grows
  if (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
    int e = errno;
    ::close(fd);
    return (e == EAGAIN || e == EACCES) ? OpenStatus::denied : OpenStatus::other;
  }
  // Emptied only now, under the hold, so that a reader never sees a file that
  // another node truncated while it was still in use.
  if (truncate && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return OpenStatus::other;
  }
  fd_out = fd;
  return OpenStatus::ok;
}

std::unique_ptr<Stream> open_shared(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::plain);
}
std::unique_ptr<Stream> open_shared_append(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::append);
}
std::unique_ptr<Stream> open_shared_create(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::create);
}
std::unique_ptr<Stream> open_shared_update(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::update);
}
void close_shared(std::unique_ptr<Stream>& stream) {
  stream.reset();
}
