// Tests of the random draw's mapping.
#include "door/draw.h"

#include <gtest/gtest.h>

#include <map>

TEST(RandomDraw, MapsEveryValueAsTheRuleSays) {
  // n = 3: the modulus is 2998; v from 1 to 2998.
  std::map<int, int> count;
  for (int r = 0; r <= 32767; ++r) {
    int16_t d = draw_from_value(static_cast<int16_t>(r), 3);
    ASSERT_GE(d, 1);
    ASSERT_LE(d, 3);
    int v = r % 2998 + 1;
    int expect = (v % 1000 == 0) ? 3 : v / 1000 + 1;
    ASSERT_EQ(d, expect) << "r=" << r;
    ++count[d];
  }
  EXPECT_EQ(draw_from_value(999, 3), 3);   // v = 1000, a multiple of 1000: n
  EXPECT_EQ(draw_from_value(998, 3), 1);   // v = 999
  EXPECT_EQ(draw_from_value(2997, 3), 3);  // v = 2998
  EXPECT_EQ(draw_from_value(0, 1), 1);
  for (int n : {1, 5, 12, 25, 32}) {
    for (int r = 0; r <= 32767; r += 7) {
      int16_t d = draw_from_value(static_cast<int16_t>(r), static_cast<int16_t>(n));
      ASSERT_TRUE(d >= 1 && d <= n) << n << " " << r;
    }
  }
}
