/*
 * Runs the shared text routines on literal inputs and compares each result with a written-out
 * value, with no file or fixture involved. The limits get the closest look: the longest path, the
 * wrap at 16 and 32 bits, a field cut at its width and a text with a NUL inside. Where one rule
 * has many inputs, a table of cases is walked in a loop.
 */
#include "common/text.h"

#include <gtest/gtest.h>

TEST(TrimLineEnd, RemovesOnlyTrailingLineEndsAndBlanks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc\r\n", "abc"},   {"abc  \r\n \n", "abc"}, {" \r\n", ""},         {"", ""},
      {"  lead", "  lead"}, {"a\tb\t", "a\tb\t"},    {"a \r b ", "a \r b"},
  };
  for (auto& c : cases) {
    // A copy is trimmed because trim_line_end changes its argument, and the message still needs
    // the input.
    std::string s = c.in;
    trim_line_end(s);
    EXPECT_EQ(s, c.out) << "input [" << c.in << "]";
  }
}

TEST(MakePath, JoinsTrimsAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(make_path("C:\\DOG\\", "INFO.3"), "C:\\DOG\\INFO.3");
  EXPECT_EQ(make_path("/srv/dog/", "DOG.NWS \r\n"), "/srv/dog/DOG.NWS");
  // 120 characters leave room for six more under kMaxPath (126), so the two names fall on either
  // side of the limit.
  std::string dir(120, 'd');
  EXPECT_EQ(make_path(dir, "123456")->size(), 126u);    // exactly fits
  EXPECT_FALSE(make_path(dir, "1234567").has_value());  // one too many: never cut
}

TEST(DecimalConversion, FollowsTheDosRunTime) {
  struct Case {
    const char* text;
    int32_t as_long;
    int16_t as_int;
  } cases[] = {
      {"12", 12, 12},
      {"  -7", -7, -7},
      {"+5x", 5, 5},
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"", 0, 0},
      {"70000", 70000, 4464},
      {"40000", 40000, -25536},
      {"- 3", 0, 0},
      {"\t 3 turns", 3, 3},
      {"2147483647", 2147483647, -1},
      {"2147483648", INT32_MIN, 0},  // wraps in 32 bits
      {"4294967296", 0, 0},
      {"-1", -1, -1},
  };
  // The 16-bit column is the low half of the 32-bit one read as signed: 40000 - 65536 = -25536,
  // and 2147483647 ends in 0xFFFF, which is -1.
  for (auto& c : cases) {
    EXPECT_EQ(decimal_to_long(c.text), c.as_long) << c.text;
    EXPECT_EQ(decimal_to_int(c.text), c.as_int) << c.text;
  }
}

TEST(Fields, PadWithNulAndCutWithoutOne) {
  uint8_t f[6];
  put_field(f, 5, "ab");
  // The explicit length 5 keeps the padding NULs in the comparison; a plain literal would end at
  // "ab".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 5), std::string("ab\0\0\0", 5));
  put_field(f, 5, "abcdefg");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 5), "abcde");
  EXPECT_EQ(get_field(f, 5), "abcde");
  uint8_t n[2];
  // As 16 bits, -2 is 0xFFFE, stored low byte first.
  put_le16(n, -2);
  EXPECT_EQ(n[0], 0xFE);
  EXPECT_EQ(n[1], 0xFF);
  EXPECT_EQ(get_le16(n), -2);
  EXPECT_EQ(upper_ascii("abz{\xe1"), "ABZ{\xe1");
}

// What a field keeps of a text with a NUL in it is what text_before_nul gives.
TEST(Fields, ATextEndsAtItsFirstNul) {
  const std::string name("Demo\0User", 9);
  uint8_t f[37];
  put_field(f, sizeof f, name);
  EXPECT_EQ(get_field(f, sizeof f), text_before_nul(name));
  EXPECT_EQ(text_before_nul(name), "Demo");
  EXPECT_EQ(text_before_nul("plain"), "plain");
  EXPECT_EQ(text_before_nul(std::string("\0x", 2)), "");
}

TEST(WithoutControls, DropsC0AndDelKeepsEveryOtherByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Rex", "Rex"},
      {"\x1b[2JRex", "[2JRex"},
      {"Bob\rRex", "BobRex"},
      {"Bob\b\b\bRex\f\x7f", "BobRex"},
      {std::string("a\0b", 3), "ab"},
      {"\x16\x01\x0e", ""},  // an AVATAR attribute code loses its introducer
      // CP437 letters (0x9B is the cent sign) and colour codes are no controls.
      {"`!R\x82x `9\x9b\x9c\x9d\xe1\xff", "`!R\x82x `9\x9b\x9c\x9d\xe1\xff"},
      {" \x1f~\x7f\x80 ", " ~\x80 "},
  };
  for (const auto& c : cases) EXPECT_EQ(without_controls(c.in), c.out) << c.in;
}
