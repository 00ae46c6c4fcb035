// What the door draws in a visit that goes straight to the test, from the
// seed its clock gives: the two menu nags, the reward kind (1 to 5), the
// question and one further draw of 1 to 3 (the fleas of reward 3, the
// jackpot draw of reward 4, a wrong answer's fleas). For tests that pick the
// clock second of a visit by what it must draw.
#pragma once

#include <cstdint>

#include "door/draw.h"
#include "platform/random.h"

struct VisitDraws {
  int16_t reward_kind, question, extra;
};

inline VisitDraws draws_for_seed(uint16_t seed) {
  seed_random(seed);
  random_draw(12);
  random_draw(12);
  VisitDraws d;
  d.reward_kind = random_draw(5);
  d.question = random_draw(25);
  d.extra = random_draw(3);
  return d;
}
