// Exclusive opens with retry for files shared between nodes, the part that is
// the same on every system; see shared_open.h.
#include "platform/shared_open.h"

#include "platform/clock.h"

namespace {

// Set once at start-up for the whole program (the node, the kit's poll) and
// counted across every open (the wait figures); no open keeps state of its own.
int16_t node_number = 0;
void (*poll_hook)() = nullptr;
SharedWaitStats stats;

enum class Kind { plain, append, create, update };

// The wait in progress, for the kernel's wait to ask whether it goes on: the
// program waits for one file at a time.
Clock* wait_clock = nullptr;
int64_t wait_start_ms = 0;

// Between two stretches of the kernel's wait: counts the attempt, ends the
// wait after the 20 seconds and otherwise watches the caller's line.
bool watch_wait() {
  ++stats.attempts;
  if (wait_clock->millis() - wait_start_ms >= lock_wait_ms) return false;
  if (poll_hook) poll_hook();
  return true;
}

std::unique_ptr<Stream> open_held(const std::string& path, std::string_view mode, Kind kind) {
  StreamMode m;
  if (!parse_stream_mode(mode, m)) return nullptr;
  if (node_number <= 1) {
    // The plain open refuses to write a read-only file as the DOS run time does;
    // reading it is allowed.
    if ((m.write || kind == Kind::update) && file_is_read_only(path)) return nullptr;
    if (kind != Kind::update) return open_stream(path, mode);
    const int fd = open_plain_update(path);
    if (fd < 0) return nullptr;
    auto stream = std::make_unique<Stream>(fd, m);  // closes the file when it is refused
    return too_long_to_read(fd, m) ? nullptr : std::move(stream);
  }

  Clock& clock = the_clock();
  const int64_t start_ms = clock.millis();
  bool waited = false;
  // The kernel's wait keeps real time; under a test's clock the retry runs.
  bool kernel_wait = clock_is_system();
  const bool append = kind == Kind::append || m.append;
  auto held = [&](int fd) -> std::unique_ptr<Stream> {
    if (too_long_to_read(fd, m)) {
      Stream refused(fd, m);  // closes the file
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
    if (file_system_kind(fd) != FileSystemKind::local) stream->sync_before_close(true);
    return stream;
  };
  for (;;) {
    int fd = -1;
    OpenStatus st = try_open_exclusive(path, kind != Kind::plain, kind == Kind::create, append, fd);
    if (st == OpenStatus::ok) return held(fd);
    if (st != OpenStatus::denied) return nullptr;
    if (!waited) ++stats.waits;
    waited = true;
    ++stats.attempts;
    if (clock.millis() - start_ms >= lock_wait_ms) return nullptr;
    if (kernel_wait) {
      wait_clock = &clock;
      wait_start_ms = start_ms;
      const OpenStatus w = wait_for_hold(path, kind == Kind::create, append, watch_wait, fd);
      if (w == OpenStatus::ok) return held(fd);
      if (w == OpenStatus::denied) return nullptr;  // the 20 seconds are over
      kernel_wait = false;                          // none for this file: the retry goes on
    }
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
SharedWaitStats& shared_wait_counts() {
  return stats;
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
