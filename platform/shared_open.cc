// Exclusive opens with retry for files shared between nodes, the part that is
// the same on every system; see shared_open.h.
#include "platform/shared_open.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/file_calls.h"
#include "platform/wake.h"

namespace {

// Set once at start-up for the whole program (the node, the kit's poll) and
// counted across every open (the wait figures); no open keeps state of its own.
int16_t node_number = 0;
void (*poll_hook)() = nullptr;
void (*wait_hook)(int max_ms) = nullptr;
void (*watch_hook)(WatchSet& set) = nullptr;
void (*log_hook)(std::string_view line) = nullptr;
SharedWaitStats stats;

enum class Kind { plain, append, create, update };

// Where no thread can be had for the kernel's wait on a local disk, the
// attempts are this far apart (the line watched meanwhile): at most 10
// wake-ups a second while the file stays held.
constexpr int kNoThreadPauseMs = 100;

// The pause between two attempts on a network file system, where every
// attempt is a round trip to the server: from 1 ms doubling to 8 ms, so that a
// release is still seen within a few milliseconds, each one varied by up to a
// quarter either way, so that nodes waiting for one file do not ask the
// server in step. The variation has a generator of its own: the run time's
// one (random.h) gives the door its draws and must not be disturbed.
constexpr int64_t kFirstPauseUs = 1000;
constexpr int64_t kLongestPauseUs = 8000;

int64_t varied(int64_t us) {
  static uint64_t state = 0;
  if (state == 0) state = static_cast<uint64_t>(the_clock().millis()) * 0x9E3779B97F4A7C15ull | 1;
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  const int64_t quarter = us / 4;
  return us - quarter + static_cast<int64_t>(state % static_cast<uint64_t>(2 * quarter + 1));
}

// True when the file lives on a network file system (or FUSE), which the
// kernel's own wait does not serve. (On Windows a held file cannot be opened
// to ask: there the attempts keep the plain pace.)
bool on_network_file_system(const std::string& path) {
  const int fd = open_regular(path, O_RDONLY);
  if (fd < 0) return false;
  const bool network = file_calls().file_system(fd) != FileSystemKind::local;
  file_calls().close(fd);
  return network;
}

// What the kernel's wait sleeps on beside the wake-up: the kit's line and its
// next duty. With a poll hook alone (no wait for an event), the hook runs
// every 50 ms.
void fill_watch(WatchSet& set) {
  if (watch_hook) {
    watch_hook(set);
  } else if (poll_hook && !wait_hook) {
    set.timeout_ms = 50;
  }
}

// What the kernel's wait does each time it wakes: counts the look and acts on
// what came (the kit's wait for an event, which takes keys and acts on a
// hang-up or a signal, without sleeping).
bool act_on_watch() {
  ++stats.attempts;
  if (wait_hook) {
    wait_hook(0);
  } else {
    if (poll_hook) poll_hook();
    wake_clear();
  }
  return true;
}

constexpr HoldWatch kHoldWatch{fill_watch, act_on_watch};

// Notes a failure of `step` in `why` and gives its kind.
FailureKind failed(FileFailure* why, const std::string& path, const char* step, int error,
                   FailureKind kind) {
  note_failure(why, path, step, error, kind);
  return kind;
}

// Opens as the node opens; `once` makes one attempt only, a held file giving
// held at once instead of the wait.
std::unique_ptr<Stream> open_held(const std::string& path, std::string_view mode, Kind kind,
                                  FileFailure* why, bool on_every_node = false, bool once = false) {
  StreamMode m;
  if (!parse_stream_mode(mode, m)) {
    note_failure(why, path, "open", EINVAL, FailureKind::io);
    return nullptr;
  }
  if (node_number <= 1 && !on_every_node) {
    // The plain open refuses to write a read-only file as the DOS run time does;
    // reading it is allowed.
    if ((m.write || kind == Kind::update) && file_is_read_only(path)) {
      note_failure(why, path, "open", EACCES, FailureKind::refused);
      return nullptr;
    }
    if (kind != Kind::update) return open_stream(path, mode, why);
    const int fd = open_plain_update(path);
    if (fd < 0) {
      const int e = errno;
      if (why) note_failure(why, path, "open", e, open_failure_kind(path, e));
      return nullptr;
    }
    auto stream = std::make_unique<Stream>(fd, m);  // closes the file when it is refused
    if (!too_long_to_read(fd, m)) return stream;
    note_failure(why, path, "size", EFBIG, FailureKind::io);
    return nullptr;
  }

  Clock& clock = the_clock();
  const int64_t start_ms = clock.millis();
  bool waited = false;
  bool kernel_wait = true;
  const bool append = kind == Kind::append || m.append;
  auto held = [&](int fd, FileSystemKind fs) -> std::unique_ptr<Stream> {
    if (too_long_to_read(fd, m)) {
      Stream refused(fd, m);  // closes the file
      note_failure(why, path, "size", EFBIG, FailureKind::io);
      return nullptr;
    }
    if (waited) {
      int64_t ms = clock.millis() - start_ms;
      if (ms > stats.longest_wait_ms) stats.longest_wait_ms = ms;
    }
    drop_trailing_ctrl_z(fd, m);
    auto stream = std::make_unique<Stream>(fd, m);
    // What was written must be on the server before the hold goes, or the
    // next holder on another machine reads the file as it was before.
    if (fs != FileSystemKind::local) stream->sync_before_close(true);
    return stream;
  };
  bool network_known = false, network = false, no_thread = false;
  int64_t pause_us = kFirstPauseUs;
  FileFailure attempt;
  auto timed_out = [&]() -> std::unique_ptr<Stream> {
    note_failure(why, path, attempt.step, attempt.error ? attempt.error : EAGAIN,
                 FailureKind::held);
    return nullptr;
  };
  for (;;) {
    int fd = -1;
    FileSystemKind fs = FileSystemKind::local;
    FailureKind st = try_open_exclusive(path, kind != Kind::plain, kind == Kind::create, append, fd,
                                        &attempt, &fs);
    if (st == FailureKind::none) return held(fd, fs);
    if (st != FailureKind::held || once) {
      if (why) *why = attempt;
      return nullptr;
    }
    if (!waited) ++stats.waits;
    waited = true;
    ++stats.attempts;
    if (clock.millis() - start_ms >= lock_wait_ms) return timed_out();
    if (kernel_wait) {
      const KernelWait w = wait_for_hold(path, kind == Kind::create, append,
                                         start_ms + lock_wait_ms, kHoldWatch, fd, &fs);
      if (w == KernelWait::held) return held(fd, fs);
      if (w == KernelWait::ended) return timed_out();  // the 20 seconds are over
      // The holder replaced the file by a rename: the file there now is
      // tried at once, and waited for the same way while it is held.
      if (w == KernelWait::replaced) continue;
      kernel_wait = false;  // none for this file: the retry goes on
      if (w == KernelWait::no_thread) {
        no_thread = true;
        if (log_hook)
          log_hook("Waiting for " + path +
                   " without the kernel's wait (no thread could be started): a look every " +
                   std::to_string(kNoThreadPauseMs) + " ms");
      }
    }
    if (!network_known) {
      network_known = true;
      network = on_network_file_system(path);
    }
    if (no_thread && !network) {
      // Asleep on the line (and the wake-up) between two looks, not on a timer.
      const int64_t left = lock_wait_ms - (clock.millis() - start_ms);
      const int pause = left < kNoThreadPauseMs ? static_cast<int>(left) : kNoThreadPauseMs;
      if (wait_hook) {
        wait_hook(pause);
      } else {
        if (poll_hook) poll_hook();
        clock.sleep_ms(pause);
      }
      continue;
    }
    if (poll_hook) poll_hook();
    if (network) {
      clock.sleep_us(varied(pause_us));
      pause_us = std::min(pause_us * 2, kLongestPauseUs);
    } else if (!poll_hook) {
      clock.sleep_ms(1);
    }
  }
}

}  // namespace

void shared_set_node(int16_t node) {
  node_number = node;
}
int16_t shared_node() {
  return node_number;
}
void shared_set_poll(void (*poll)()) {
  poll_hook = poll;
}
void shared_set_wait(void (*wait)(int max_ms)) {
  wait_hook = wait;
}
void shared_set_watch(void (*fill)(WatchSet& set)) {
  watch_hook = fill;
}
void shared_set_log(void (*log)(std::string_view line)) {
  log_hook = log;
}
const SharedWaitStats& shared_wait_stats() {
  return stats;
}

std::unique_ptr<Stream> open_shared(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::plain, nullptr);
}
std::unique_ptr<Stream> open_shared(const std::string& path, std::string_view mode,
                                    FileFailure* why) {
  return open_held(path, mode, Kind::plain, why);
}
std::unique_ptr<Stream> open_shared_append(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::append, nullptr);
}
std::unique_ptr<Stream> open_shared_append(const std::string& path, std::string_view mode,
                                           FileFailure* why) {
  return open_held(path, mode, Kind::append, why);
}
std::unique_ptr<Stream> open_shared_create(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::create, nullptr);
}
std::unique_ptr<Stream> open_shared_create(const std::string& path, std::string_view mode,
                                           FileFailure* why) {
  return open_held(path, mode, Kind::create, why);
}
std::unique_ptr<Stream> open_shared_update(const std::string& path, std::string_view mode) {
  return open_held(path, mode, Kind::update, nullptr);
}
std::unique_ptr<Stream> open_shared_update(const std::string& path, std::string_view mode,
                                           FileFailure* why) {
  return open_held(path, mode, Kind::update, why);
}
std::unique_ptr<Stream> open_shared_once(const std::string& path, std::string_view mode,
                                         FileFailure* why) {
  return open_held(path, mode, Kind::plain, why, false, true);
}
std::unique_ptr<Stream> open_held_update(const std::string& path, std::string_view mode,
                                         FileFailure* why) {
  return open_held(path, mode, Kind::update, why, true);
}
void close_shared(std::unique_ptr<Stream>& stream) {
  stream.reset();
}

bool file_is_read_only(const std::string& path) {
  FileInfo info;
  return file_calls().stat(path.c_str(), info) == 0 && !info.directory && info.read_only;
}

int open_plain_update(const std::string& path) {
  return open_regular(path, O_RDWR | O_CREAT);
}

FileSystemKind file_system_kind(int fd) {
  return file_calls().file_system(fd);
}

int names_open_file(const std::string& path, int fd) {
  FileInfo named, open_file;
  if (file_calls().stat(path.c_str(), named) != 0) return errno == ENOENT ? 0 : -1;
  if (file_calls().fstat(fd, open_file) != 0) return -1;
  if (named.inode == 0 || open_file.inode == 0) return 1;
  return named.device == open_file.device && named.inode == open_file.inode ? 1 : 0;
}

bool after_hold_taken(int fd, bool truncate, FileSystemKind fs, int looked) {
  // Emptied only now, under the hold, so that a reader never sees a file that
  // another node truncated while it was still in use.
  if (truncate && file_calls().truncate(fd, 0) != 0) return false;
  if (fs != FileSystemKind::local) {
    const int refused = looked >= 0 ? looked : read_past_caches(fd, fs);
    if (refused & kDirectRefused) ++stats.direct_refused;
    if (refused & kNudgeRefused) ++stats.nudge_refused;
  }
  return true;
}

FailureKind try_open_exclusive(const std::string& path, bool create, bool truncate, bool append,
                               int& fd_out, FileFailure* why, FileSystemKind* fs_out) {
  FileCalls& calls = file_calls();
  // Never a FIFO, a device or a directory: those fail at once, without a wait.
  const int flags = O_RDWR | kOpenNoSharing | (create ? O_CREAT : 0) | (append ? O_APPEND : 0);
  const int fd = open_regular(path, flags);
  if (fd < 0) {
    const int e = errno;
    return failed(why, path, "open", e, open_failure_kind(path, e, true));
  }
  auto give_up = [&](const char* step, int error, FailureKind st) {
    calls.close(fd);
    return failed(why, path, step, error, st);
  };
  // A file without write permission bits stands for the DOS read-only
  // attribute: asking for write access is refused, even to root (and on
  // Windows by the servers that do not refuse it themselves, as wine running
  // as root).
  FileInfo info;
  if (calls.fstat(fd, info) != 0) return give_up("stat", errno, FailureKind::io);
  if (info.read_only) return give_up("open", EACCES, FailureKind::refused);
  int r;
  do {
    r = calls.lock(fd, false);
  } while (retry_file_call(r));
  if (r != 0) {
    const int e = errno;
    return give_up("lock", e, e == EAGAIN || e == EACCES ? FailureKind::held : FailureKind::io);
  }
  // A file replaced by a rename while this open waited for it is no longer the
  // one at the name: the hold on it keeps off nobody, and the attempt is made
  // again on the file that stands there now.
  const int named = names_open_file(path, fd);
  if (named < 0) return give_up("stat", errno, FailureKind::io);
  if (named == 0) return give_up("lock", EAGAIN, FailureKind::held);
  const FileSystemKind fs = calls.file_system(fd);
  if (!after_hold_taken(fd, truncate, fs)) return give_up("truncate", errno, FailureKind::io);
  fd_out = fd;
  if (fs_out) *fs_out = fs;
  return FailureKind::none;
}

bool mount_keeps_locks_local(std::string_view line) {
  // mount ID, parent, major:minor, root, mount point, options, optional
  // fields, "-", file system type, source, the file system's own options.
  const std::size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return false;
  std::string_view before = line.substr(0, dash), after = line.substr(dash + 3);
  auto next_word = [](std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const std::size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return word;
  };
  std::string_view options;
  for (int field = 0; field < 6; ++field) options = next_word(before);
  const std::string_view type = next_word(after);
  next_word(after);  // the source
  const std::string_view super_options = next_word(after);
  const bool nfs = type.substr(0, 3) == "nfs";
  const bool smb = type == "cifs" || type == "smb3";
  if (!nfs && !smb) return false;
  for (std::string_view list : {options, super_options}) {
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view option = list.substr(0, comma);
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      if (nfs && (option == "nolock" || option == "local_lock=posix" || option == "local_lock=all"))
        return true;
      if (smb && option == "nobrl") return true;
    }
  }
  return false;
}
