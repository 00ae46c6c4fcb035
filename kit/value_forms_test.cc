// Tests of the node configuration's value forms.
#include "kit/value_forms.h"

#include <gtest/gtest.h>

#include <string>

TEST(ConfigValueForms, Numbers) {
  struct Row {
    const char* text;
    int16_t expected;
  } rows[] = {
      {"5", 5},          {"COM2", 2}, {"-5", 5},  // a sign is skipped like any non-digit
      {"abc", 0},        {"", 0},     {"  12x3", 12}, {"70000", 4464},  // 16 bits
      {"32768", -32768},
  };
  for (const auto& r : rows) EXPECT_EQ(config_number(r.text), r.expected) << r.text;
  EXPECT_EQ(config_long_number("115200"), 115200);
  EXPECT_EQ(config_long_number("bps: 57600"), 57600);
  EXPECT_EQ(config_long_number("none"), 0);
}

TEST(ConfigValueForms, HexNumbers) {
  struct Row {
    const char* text;
    uint16_t expected;
  } rows[] = {
      {"3F8", 0x3F8},  {"2f8", 0x2F8}, {"$3E8", 0x3E8},
      {"3F8h", 0x3F8}, {"0x3F8", 0},  // the 0 is the first digit and the x ends the number
      {"zz", 0},       {"", 0},        {"12345", 0x2345},  // 16 bits
  };
  for (const auto& r : rows) EXPECT_EQ(config_hex_number(r.text), r.expected) << r.text;
}

TEST(ConfigValueForms, YesNo) {
  for (const char* yes : {"Yes", "y", "  True", "\tt", "G", "good", "1"})
    EXPECT_TRUE(config_yes(yes)) << yes;
  for (const char* no : {"No", "", "  ", "false", "0", "x", "2"})
    EXPECT_FALSE(config_yes(no)) << no;
}

TEST(ConfigValueForms, Colours) {
  // `words` is what the kit's inline colour settings read from the same text:
  // -1 where no colour word stands, so that such a text is shown as it is.
  struct Row {
    const char* text;
    int expected;
    int words;
  } rows[] = {
      {"BRIGHT WHITE ON BLUE", 15 + 16 * 1, 15 + 16 * 1},  // ON is ignored
      {"bright white on blue", 15 + 16 * 1, 15 + 16 * 1},
      {"", 7, -1},
      {"nonsense words", 7, -1},
      {"BRIGHT", 7, -1},  // no colour word at all
      {"flashing on", 7, -1},
      {"white", 7, 7},  // the default named, not missing
      {"red", 4, 4},
      {"Brown", 6, 6},
      {"grey on red", 7 + 16 * 4, 7 + 16 * 4},
      {"flashing bright yellow on red", 128 + 8 + 6 + 16 * 4, 128 + 8 + 6 + 16 * 4},
      {"black\ton\tcyan", 0 + 16 * 3, 0 + 16 * 3},
      {"green blue red", 2 + 16 * 1, 2 + 16 * 1},  // a third colour word is ignored
      {"blue bright", 1 + 8, 1 + 8},               // BRIGHT counts wherever it stands
  };
  for (const auto& r : rows) {
    EXPECT_EQ(config_colour(r.text), r.expected) << r.text;
    EXPECT_EQ(colour_words(r.text), r.words) << r.text;
  }
}

TEST(ConfigValueForms, TimeRanges) {
  struct Row {
    const char* text;
    int start, end;
  } rows[] = {
      {"10:00 12:00", 600, 720},   {"10:00-12:00", 600, 0},  // joined by a hyphen: one time, no end
      {"9.30   17,45", 570, 1065}, {"08:15:59 09:00:30", 495, 540}, {"18", 1080, 0}, {"", 0, 0},
  };
  for (const auto& r : rows) {
    const PagingHours h = config_time_range(r.text);
    EXPECT_TRUE(h.set) << r.text;
    EXPECT_EQ(h.start, r.start) << r.text;
    EXPECT_EQ(h.end, r.end) << r.text;
  }
}
