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
  for (;;) {
    int fd = -1;
    OpenStatus st = try_open_exclusive(path, kind != Kind::plain, kind == Kind::create,
                                       kind == Kind::append || m.append, fd);
    if (st == OpenStatus::ok) {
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
