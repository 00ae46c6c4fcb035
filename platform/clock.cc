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
bool clock_is_system() {
  return installed == nullptr;
}
