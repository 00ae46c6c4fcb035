// The run time's pseudo-random generator: the linear congruential generator of
// the 16-bit DOS C run time, giving 0 to 32767, seeded with a 16-bit value.
#pragma once

#include <cstdint>

void seed_random(uint16_t seed);
int16_t next_random();  // 0 to 32767
