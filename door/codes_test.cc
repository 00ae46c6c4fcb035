// Tests of the stat-change codes for every kind and sign, and of the number
// display with its commas and widths.
#include "door/codes.h"

#include <climits>

#include "tests/support/door_fixture.h"

namespace {

// Holds both functions to tables of literal texts. Stat codes are compared as returned strings,
// while numbers are shown through the DoorTest session and read back with output(), and the same
// literal also fixes number_width, so display and width must change together.
struct CodeCase {
  int16_t kind;
  int32_t amount;
  int16_t gain;
  const char* code;
};

TEST(StatChangeCode, EveryKindAndSign) {
  // For kinds 8 to 11 the amount and gain are ignored, so 500 and -3 leave no trace. A loss
  // negates the amount whatever its sign: -20 with gain 0 becomes 20.
  const CodeCase cases[] = {
      {5, 3, 0, "`}-3"},
      {0, 1, 1, "`a1"},
      {9, 500, 0, "`R1"},
      {2, -20, 0, "`G20"},
      {1, 574, 1, "`b574"},
      {3, 7, 1, "`E7"},
      {4, 2, 1, "`{2"},
      {6, 1, 0, "`L-1"},
      {7, 4, 1, "`P4"},
      {8, 1, 1, "`R0"},
      {10, 0, 0, "`I0"},
      {11, -3, 1, "`I1"},
      {12, 9, 1, "`W9"},
      {13, 9, 0, "`D-9"},
      {14, 1, 1, "`,1"},
      {15, 2, 1, "`:2"},
      {16, 5, 1, "`c5"},
      {17, 1, 1, "`;1"},
      {18, 12, 1, "`J12"},
      {5, 0, 0, "`}0"},
      {2, INT32_MIN, 1, "`G-2147483648"},
      {2, INT32_MIN, 0, "`G-2147483648"},  // minus wraps round in 32 bits
      {2, INT32_MAX, 0, "`G-2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stat_change_code(c.kind, c.amount, c.gain), c.code)
        << "kind " << c.kind << " amount " << c.amount << " gain " << c.gain;
  }
}

TEST(StatChangeCode, LongestCodeFitsItsField) {
  // One backtick, one letter and the 11 characters of -2147483648 make 13.
  EXPECT_EQ(stat_change_code(2, INT32_MIN, 1).size(), 13u);
}

class NumberDisplay : public DoorTest {};

TEST_F(NumberDisplay, CommasAndWidths) {
  struct Case {
    int32_t value;
    const char* shown;
  };
  // Negative values take the branch below 1000, hence -5000 without a comma. The ten digits of
  // 1000000000 get commas before indexes 1, 4 and 7, giving width 13.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {999999999, "999,999,999"},
      {1000000000, "1,000,000,000"},
      {2147483647, "2,147,483,647"},
      {-5000, "-5000"},
      {-1, "-1"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    start("");
    show_number(c.value);
    EXPECT_EQ(output(), c.shown) << c.value;
    EXPECT_EQ(number_width(c.value), static_cast<int16_t>(std::string(c.shown).size())) << c.value;
  }
}

}  // namespace
