// Tests of the colour-code walk of show_coded_text over the whole table and
// the codes it drops, and of the RIP scene.
#include "door/colour_text.h"

#include "kit/encode.h"
#include "tests/support/door_fixture.h"

namespace {

// Compares what show_coded_text and show_rip_screen send with expected output. In ANSI, Expect
// builds the wanted bytes with the kit's own encoder, so a test states which attributes are set
// and in what order, not the escape sequences. Plain-terminal cases compare the visible characters
// alone. The RIP cases set the host info first, because show_rip_screen reads it on each call.
class ColourText : public DoorTest {
 protected:
  // What the kit sends for `text` in ANSI, worked out with the terminal
  // encoder from the attributes that each code must set.
  struct Expect {
    // One state serves the whole expected text, so attr and text must be called in the order in
    // which the codes and characters appear.
    AttrState state;
    std::string bytes;
    void attr(int a) { encode_attribute(TermMode::ansi, state, a, bytes); }
    void text(const std::string& t) { bytes += t; }
  };
};

TEST_F(ColourText, EveryCodeOfTheTableSetsItsAttribute) {
  const std::string codes = "1234567890!@#$%";
  std::string text;
  Expect want;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    text += std::string("`") + codes[i] + static_cast<char>('a' + i);
    want.attr(static_cast<int>(i) + 1);
    want.text(std::string(1, static_cast<char>('a' + i)));
  }
  start("", TermMode::ansi);
  show_coded_text(text);
  EXPECT_EQ(output(), want.bytes);
}

TEST_F(ColourText, TableBothWays) {
  const std::string codes = "1234567890!@#$%";
  for (int a = 1; a <= 15; ++a) {
    EXPECT_EQ(colour_code_attribute(codes[static_cast<std::size_t>(a - 1)]), a);
    EXPECT_EQ(colour_code_text(a), std::string("`") + codes[static_cast<std::size_t>(a - 1)]);
  }
  // The backtick is in this list because it is no code itself, so a doubled one shows nothing.
  for (char c : std::string("nNaA`&*^ ~(")) EXPECT_EQ(colour_code_attribute(c), -1) << c;
  EXPECT_EQ(colour_code_text(0), "");
  EXPECT_EQ(colour_code_text(16), "");
}

TEST_F(ColourText, UnknownCodesEmptyHeadingAndTrailingBacktick) {
  // A backtick always takes the next character with it: in "`ZZ" the first Z is dropped and the
  // second shown. Blanks before a final "`n" stay, since trimming happens once, before the codes
  // are walked.
  struct Case {
    std::string text;
    std::string shown;  // in a plain terminal
  } cases[] = {
      {"``", ""},
      {"ab`", "ab"},
      {"`", ""},
      {"`nline`Nbreak`aA`ZZ`&x", "linebreakAZx"},
      {"`9Rex`$ gained`@ 1`% max hit point!  `n", "Rex gained 1 max hit point!  "},
      {"name  \r\n", "name"},
  };
  for (auto& c : cases) {
    start("", TermMode::plain);
    // A copy is passed because show_coded_text trims its argument in place.
    std::string text = c.text;
    show_coded_text(text);
    EXPECT_EQ(output(), c.shown) << c.text;
  }
}

TEST_F(ColourText, DroppedCodesLeaveTheColourAsItWas) {
  std::string text = "`4a``b`nc`xd";
  Expect want;
  want.attr(4);
  want.text("abcd");
  start("", TermMode::ansi);
  show_coded_text(text);
  EXPECT_EQ(output(), want.bytes);
}

TEST_F(ColourText, TheCallersTextLosesItsTrailingBlanks) {
  std::string text = "`9Rex   ";
  show_coded_text(text);
  EXPECT_EQ(text, "`9Rex");
  EXPECT_EQ(output(), "Rex");
}

TEST_F(ColourText, MaxHitPointMessageColours) {
  std::string text = "`9Rex`$ gained`@ 1`% max hit point!  `n";
  Expect want;
  want.attr(9);
  want.text("Rex");
  // An attribute is the code's place in the table, counted from 1: $ is 14th, @ 12th and % 15th.
  want.attr(14);
  want.text(" gained");
  want.attr(12);
  want.text(" 1");
  want.attr(15);
  want.text(" max hit point!  ");
  start("", TermMode::ansi);
  show_coded_text(text);
  EXPECT_EQ(output(), want.bytes);
}

TEST_F(ColourText, RipLinesOnlyWhenLineSixReadsTwo) {
  const std::string first =
      "\n\r!|*|1K|w0005270T10|1B00000000LC0200000F080700000007000000|1U0202HP0Z0000\n\r";
  const std::string second = "!|1U026THP9N0000|W0|c00|Y03000300|@7304Rustwag's|#|#|#\n\r";
  // "2x" counts as 2, so the number is taken from the leading digits and the rest of the line is
  // ignored.
  for (const char* rip : {"0", "1", "3", "2x", "2"}) {
    info.rip = rip;
    write_info();
    start("", TermMode::ansi);
    show_rip_screen("Rustwag's");
    EXPECT_EQ(output(), std::string(rip) == "2" || std::string(rip) == "2x" ? first + second : "")
        << "line 6 " << rip;
  }
}

TEST_F(ColourText, NoRipWithoutTheInfoFile) {
  info.rip = "2";
  // The info file is looked for in a folder that does not exist, so the 2 set above never reaches
  // show_rip_screen.
  door.host_dir = dir.path() + "missing/";
  show_rip_screen("Rustwag's");
  EXPECT_EQ(output(), "");
}

TEST_F(ColourText, RipSecondLineKeepsToItsBuffer) {
  info.rip = "2";
  write_info();
  show_rip_screen(std::string(200, 'x'));
  const std::string out = output();
  const std::size_t second = out.find("!|1U026");
  ASSERT_NE(second, std::string::npos);
  // The 64-byte buffer keeps 63 characters and a NUL: 39 of fixed text before the name, then 24 of
  // the 200 x's. The closing part of the line is cut off.
  EXPECT_EQ(out.size() - second, 63u);
}

}  // namespace
