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
};

// The clock in use: the system's, unless a test installed its own.
Clock& the_clock();
// Installs a clock (nullptr puts the system clock back). The caller keeps ownership.
void set_clock(Clock* clock);
// True while the system's clock is in use (no test clock installed).
bool clock_is_system();

// The days of a month of the Gregorian calendar: `month` 0 to 11 and `year`
// since 1900, as a broken-down local time holds them.
int days_of_month(int year, int month);

// ---- The system's part (clock_posix.cc, clock_win32.cc) --------------------
// The system's own clock.
Clock& system_clock();
