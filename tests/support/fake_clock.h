// A clock for tests, put under the programs through the clock seam
// (platform/clock.h): time moves only when told to, or when something sleeps
// or waits;
// and a guard that puts a clock in use for one scope.
#pragma once

#include <cstdint>

#include "platform/clock.h"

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

struct FakeClock : Clock {
  int64_t now_ms = 1'000'000'000'000;  // some fixed moment
  int day = 15;
  int month_days = 30;  // the length of the month `day` is in
  int week_day = 3;     // a Wednesday
  int sleeps = 0;
  int64_t seconds() override;
  int64_t millis() override;
  int day_of_month() override;
  int days_in_month() override;
  int weekday() override;
  void sleep_ms(int ms) override;
  // A wait on descriptors looks once and, with nothing there, has taken its
  // whole time at once.
  int64_t real_wait_ms(int64_t) override { return 0; }
  void waited_out(int64_t ms) override { now_ms += ms; }
  void advance_ms(int64_t ms) { now_ms += ms; }
};
