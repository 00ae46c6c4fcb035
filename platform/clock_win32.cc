// The system clock behind the clock seam on Windows; see clock.h.
#include <time.h>
#include <windows.h>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

struct SystemClock : Clock {
  // 64-bit seconds in both builds (a 32-bit build's time_t ends in 2038).
  int64_t seconds() override { return static_cast<int64_t>(::_time64(nullptr)); }
  int64_t millis() override { return static_cast<int64_t>(GetTickCount64()); }
  int day_of_month() override { return local_time(seconds()).tm_mday; }
  int days_in_month() override {
    const std::tm local = local_time(seconds());
    return days_of_month(local.tm_year, local.tm_mon);
  }
  int weekday() override { return local_time(seconds()).tm_wday; }
  void sleep_ms(int ms) override {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
  }
};

// Made before any code runs and gone only after every other object, so that
// the clock serves to the very end of the program.
SystemClock the_system_clock;

}  // namespace

Clock& system_clock() {
  return the_system_clock;
}
