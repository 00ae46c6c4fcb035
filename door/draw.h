// The random draw that picks the nag line, the reward kind and the question.
#pragma once

#include <cstdint>

// 1 to n (n from 1 to 32), from the run time's generator, with its own quirks.
int16_t random_draw(int16_t n);
// The mapping random_draw makes of one generator value r (0 to 32767).
int16_t draw_from_value(int16_t r, int16_t n);
