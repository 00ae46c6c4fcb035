// A caller's line in memory for tests of the kit and the door: a scripted
// caller on one side, the kit's output kept on the other; see below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "kit/line.h"

// A line for tests: input comes from a script, output is kept in memory. Each
// read gives one byte, as keys come from a real caller. The scripted caller
// types `input` only while the kit waits for input (a read with a time limit
// above 0), so an input flush never eats the script; `typed_ahead` is what
// arrived before and is there even for a read that does not wait. Chunks in
// `later` join `typed_ahead` once the clock (the_clock()) reaches their time;
// a read that finds nothing waits through the clock, so a FakeClock makes
// waits free. When the script is used up, reads give -1 (the caller hung up)
// unless `hang_up_at_end` is false, in which case they time out. `room` is
// how many more bytes the caller takes; what does not fit waits in `queued`
// until a test gives more room.
struct MemoryLine : Line {
  struct Chunk {
    int64_t at_ms;  // the clock's millis() from which the bytes are there
    std::string bytes;
  };
  std::string typed_ahead;
  std::string input;
  std::size_t input_pos = 0;
  std::deque<Chunk> later;
  std::string output;
  bool hang_up_at_end = true;
  bool gone = false;
  int reads = 0;  // calls of read, for tests that look for spinning
  std::size_t room = static_cast<std::size_t>(-1);
  std::string queued;
  int read(uint8_t* data, std::size_t n, int timeout_ms) override;
  bool write(const uint8_t* data, std::size_t n) override;
  std::size_t pending() const override { return queued.size(); }
  int64_t taken() const override { return static_cast<int64_t>(output.size()); }
  bool send_pending(int timeout_ms) override;
  // Moves queued bytes into `output` as far as `room` allows.
  void take_queued();
  std::string describe() const override { return "memory"; }
};
