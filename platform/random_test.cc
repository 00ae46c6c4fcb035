// Tests of the run time's generator.
#include "platform/random.h"

#include <gtest/gtest.h>

TEST(Random, IsTheDosRunTimeSequence) {
  seed_random(1);
  // The first values of the 16-bit DOS run time's generator after seeding with 1.
  const int16_t expected[] = {346, 130, 10982, 1090, 11656, 7117, 17595};
  for (int16_t e : expected) EXPECT_EQ(next_random(), e);
  for (int i = 0; i < 1000; ++i) {
    int16_t v = next_random();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}
