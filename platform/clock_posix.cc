// The system clock behind the clock seam; see clock.h.
#include <time.h>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

struct SystemClock : Clock {
  int64_t seconds() override { return static_cast<int64_t>(::time(nullptr)); }
  int64_t millis() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
  int day_of_month() override { return local_time(seconds()).tm_mday; }
  int days_in_month() override {
    const std::tm local = local_time(seconds());
    return days_of_month(local.tm_year, local.tm_mon);
  }
  int weekday() override { return local_time(seconds()).tm_wday; }
  void sleep_ms(int ms) override {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  void sleep_us(int64_t us) override {
    if (us <= 0) return;
    timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
};

// Made before any code runs and gone only after every other object, so that
// the clock serves to the very end of the program.
SystemClock the_system_clock;

}  // namespace

Clock& system_clock() {
  return the_system_clock;
}
