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

// The seam itself: one clock for the whole program, which a test replaces.
SystemClock system_clock;
Clock* current = &system_clock;

}  // namespace

Clock& the_clock() {
  return *current;
}
void set_clock(Clock* clock) {
  current = clock ? clock : &system_clock;
}
bool clock_is_system() {
  return current == &system_clock;
}
