// The clock seam: wall-clock seconds, a monotonic millisecond count, the day of
// the month and its month's length, the day of the week, and sleeping. Tests
// install a fake (tests/support/fake_clock.h) so that waits cost no real time.
#pragma once

#include <cstdint>

struct Clock {
  virtual ~Clock() = default;
  virtual int64_t seconds() = 0;   // wall clock, whole seconds since the epoch
  virtual int64_t millis() = 0;    // monotonic, for time-outs
  virtual int day_of_month() = 0;  // 1 to 31, local time
  // The days (28 to 31) of the local month that day_of_month() is a day of,
  // so that the day after its last is known to be the 1st.
  virtual int days_in_month() = 0;
  virtual int weekday() = 0;  // 0 Sunday to 6 Saturday, local time
  virtual void sleep_ms(int ms) = 0;
  // Sleeps for microseconds where the system can (a clock that keeps only
  // milliseconds sleeps the whole milliseconds it spans).
  virtual void sleep_us(int64_t us) { sleep_ms(static_cast<int>((us + 999) / 1000)); }
  // A wait on descriptors (the caller's line, the wake-up, an answer pipe)
  // that ends by itself after `ms` of this clock's time sleeps
  // real_wait_ms(ms) real milliseconds, and when it ran that course with
  // nothing coming, waited_out(ms) is told. The system's clock sleeps all of
  // it and has nothing to be told; a clock whose time moves only when told
  // sleeps none of it and moves on by `ms`. Both are called by the thread
  // that keeps the clock, never by the one that sleeps.
  virtual int64_t real_wait_ms(int64_t ms) { return ms; }
  virtual void waited_out(int64_t ms) { (void)ms; }
};

// The clock in use: the system's, unless a test installed its own.
Clock& the_clock();
// Installs a clock (nullptr puts the system clock back). The caller keeps ownership.
void set_clock(Clock* clock);

// The days of a month of the Gregorian calendar: `month` 0 to 11 and `year`
// since 1900, as a broken-down local time holds them.
int days_of_month(int year, int month);

// ---- The system's part (clock_posix.cc, clock_win32.cc) --------------------
// The system's own clock.
Clock& system_clock();
