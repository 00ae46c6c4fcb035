// The random draw; see draw.h.
#include "door/draw.h"

#include "platform/random.h"

int16_t random_draw(int16_t n) {
  return draw_from_value(next_random(), n);
}

int16_t draw_from_value(int16_t r, int16_t n) {
  // With n no more than 32 this is at most 31998, which fits 16 bits.
  const int16_t modulus = static_cast<int16_t>(1000 * n - 2);
  const int16_t v = static_cast<int16_t>(r % modulus + 1);
  for (int16_t k = 0; k < n; ++k) {
    const int16_t low = static_cast<int16_t>(1000 * k + 1);
    const int16_t high = static_cast<int16_t>(1000 * k + 999);
    if (v >= low && v <= high) return static_cast<int16_t>(k + 1);
  }
  // Multiples of 1000 fit no band: n = 3 and r = 999 give v = 1000, cut down to 3.
  int16_t result = v;
  if (result > n) result = n;
  if (result < 1) result = 1;
  return result;
}
