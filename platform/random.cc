// The DOS run time's generator; see random.h.
#include "platform/random.h"

namespace {
// One generator for the program, as the DOS run time has; 1 is its state
// before any seeding.
uint32_t state = 1;
}  // namespace

void seed_random(uint16_t seed) {
  state = seed;
}

int16_t next_random() {
  state = state * 22695477u + 1u;
  return static_cast<int16_t>((state >> 16) & 0x7FFF);
}
