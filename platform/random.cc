// The DOS run time's generator; see random.h.
#include "platform/random.h"

namespace {
uint32_t state = 1;  // the run time's state before any seeding
}

void seed_random(uint16_t seed) {
  state = seed;
}

int16_t next_random() {
  state = state * 22695477u + 1u;
  return static_cast<int16_t>((state >> 16) & 0x7FFF);
}
