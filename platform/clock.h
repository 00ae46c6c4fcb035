// The clock seam: wall-clock seconds, a monotonic millisecond count, the day of
// the month and sleeping. Tests install a fake so that waits cost no real time.
#pragma once

#include <cstdint>

struct Clock {
  virtual ~Clock() = default;
  virtual int64_t seconds() = 0;   // wall clock, whole seconds since the epoch
  virtual int64_t millis() = 0;    // monotonic, for time-outs
  virtual int day_of_month() = 0;  // 1 to 31, local time
  virtual void sleep_ms(int ms) = 0;
};

// The clock in use: the system's, unless a test installed its own.
Clock& the_clock();
// Installs a clock (nullptr puts the system clock back). The caller keeps ownership.
void set_clock(Clock* clock);
// True while the system's clock is in use (no test clock installed).
bool clock_is_system();

// Puts `clock` in use for one scope and the clock from before back at its end,
// however the scope is left (a failed assertion included).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(&the_clock()) { set_clock(&clock); }
  ~ScopedClock() { set_clock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// A clock for tests: time moves only when told to, or when something sleeps.
struct FakeClock : Clock {
  int64_t now_ms = 1'000'000'000'000;  // some fixed moment
  int day = 15;
  int sleeps = 0;
  int64_t seconds() override { return now_ms / 1000; }
  int64_t millis() override { return now_ms; }
  int day_of_month() override { return day; }
  void sleep_ms(int ms) override {
    ++sleeps;
    now_ms += ms;
  }
  void advance_ms(int64_t ms) { now_ms += ms; }
};

// ---- The system's part (clock_posix.cc, clock_win32.cc) --------------------
// The system's own clock.
Clock& system_clock();
