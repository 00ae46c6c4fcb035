// The fake clock for tests; see fake_clock.h.
#include "tests/support/fake_clock.h"

// Seconds and milliseconds both come from now_ms, so a sleep moves them together; the calendar
// fields stay as set.
int64_t FakeClock::seconds() {
  return now_ms / 1000;
}
int64_t FakeClock::millis() {
  return now_ms;
}
int FakeClock::day_of_month() {
  return day;
}
int FakeClock::days_in_month() {
  return month_days;
}
int FakeClock::weekday() {
  return week_day;
}
void FakeClock::sleep_ms(int ms) {
  ++sleeps;
  now_ms += ms;
}
