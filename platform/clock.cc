// The clock seam itself: one clock for the whole program, the system's unless a
// test installed its own; see clock.h.
#include "platform/clock.h"

namespace {

Clock* installed = nullptr;

}  // namespace

Clock& the_clock() {
  return installed ? *installed : system_clock();
}
void set_clock(Clock* clock) {
  installed = clock == &system_clock() ? nullptr : clock;
}

int days_of_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 0 || month > 11) return 31;
  if (month != 1) return kDays[month];
  const int y = year + 1900;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return leap ? 29 : 28;
}
