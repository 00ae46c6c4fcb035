// The memory line of tests; see memory_line.h.
#include "tests/support/memory_line.h"

#include "platform/clock.h"

// Simulates a caller whose keys and hang-up come from test data. Reading tries due `later` chunks,
// then `typed_ahead`, then the script, and otherwise sleeps on the shared clock. Output passes
// through `queued` into `output` as `room` allows, and once `gone` is set, reading, writing and
// sending all fail.
int MemoryLine::read(uint8_t* data, std::size_t n, int timeout_ms) {
  ++reads;
  (void)n;
  if (gone) return -1;
  take_queued();
  Clock& clock = the_clock();
  // A negative timeout means one hour of clock time, not an endless wait.
  const int64_t until = clock.millis() + (timeout_ms < 0 ? 3600000 : timeout_ms);
  for (;;) {
    while (!later.empty() && later.front().at_ms <= clock.millis()) {
      typed_ahead += later.front().bytes;
      later.pop_front();
    }
    if (!typed_ahead.empty()) {
      data[0] = static_cast<uint8_t>(typed_ahead[0]);
      typed_ahead.erase(0, 1);
      return 1;
    }
    if (timeout_ms == 0) return 0;
    if (input_pos < input.size()) {
      data[0] = static_cast<uint8_t>(input[input_pos++]);
      return 1;
    }
    if (later.empty() && hang_up_at_end) {
      gone = true;
      return -1;
    }
    const int64_t now = clock.millis();
    if (now >= until) return 0;
    int64_t wake = until;
    // With the limit at 500 and a chunk due at 200, the sleep ends at 200 and the loop delivers
    // it.
    if (!later.empty() && later.front().at_ms < wake) wake = later.front().at_ms;
    clock.sleep_ms(static_cast<int>(wake - now));
  }
}

bool MemoryLine::write(const uint8_t* data, std::size_t n) {
  if (gone) return false;
  queued.append(reinterpret_cast<const char*>(data), n);
  take_queued();
  return true;
}

void MemoryLine::take_queued() {
  const std::size_t n = queued.size() < room ? queued.size() : room;
  output.append(queued, 0, n);
  queued.erase(0, n);
  // The largest size_t means unlimited room, so it is not counted down. With room 3 and 5 bytes
  // queued, 3 move, 2 stay and room becomes 0.
  if (room != static_cast<std::size_t>(-1)) room -= n;
}

bool MemoryLine::send_pending(int timeout_ms) {
  if (gone) return false;
  take_queued();
  if (!queued.empty() && timeout_ms > 0) the_clock().sleep_ms(timeout_ms);
  return true;
}
