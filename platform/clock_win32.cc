// The system clock behind the clock seam on Windows; see clock.h.
#include <time.h>
#include <windows.h>

#include "platform/clock.h"

namespace {

struct SystemClock : Clock {
  int64_t seconds() override { return static_cast<int64_t>(::time(nullptr)); }
  int64_t millis() override { return static_cast<int64_t>(GetTickCount64()); }
  int day_of_month() override {
    time_t now = ::time(nullptr);
    tm local{};
    localtime_s(&local, &now);
    return local.tm_mday;
  }
  void sleep_ms(int ms) override {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}
