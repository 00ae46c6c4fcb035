// Tests of the terminal encoders: the ANSI transitions that ANSI.SYS accepts,
// AVATAR's codes and runs, and CP437 to UTF-8 and back.
#include "kit/encode.h"

#include <gtest/gtest.h>

namespace {

struct Transition {
  int from, to;  // from -1: unknown
  const char* sent;
};

// The shortest safe transitions: nothing for no change, only what changed, a
// reset (with the whole attribute) only when intensity or blink must go off.
const Transition kTransitions[] = {
    {9, 0, "\x1b[0;30;40m"},
    {0, 14, "\x1b[1;33m"},
    {14, 0, "\x1b[0;30;40m"},
    {9, 14, "\x1b[33m"},
    {14, 12, "\x1b[31m"},
    {12, 15, "\x1b[37m"},
    {7, 9, "\x1b[1;34m"},
    {0, 0x8E, "\x1b[5;1;33m"},
    {14, 0x8E, "\x1b[5m"},
    {0x8E, 14, "\x1b[0;1;33;40m"},
    {10, 10, ""},
    {-1, 9, "\x1b[0;1;34;40m"},
    {-1, 7, "\x1b[0;37;40m"},
    {-1, 0x8C, "\x1b[0;5;1;31;40m"},
    {3, 0x13, "\x1b[44m"},
    {0x1F, 0x0F, "\x1b[40m"},
};

TEST(AnsiTransition, SendsTheShortestSafeForm) {
  for (const auto& t : kTransitions) {
    AttrState state{t.from};
    std::string out;
    encode_attribute(TermMode::ansi, state, t.to, out);
    EXPECT_EQ(out, t.sent) << "from " << t.from << " to " << t.to;
    EXPECT_EQ(state.current, t.to);
  }
}

TEST(AnsiTransition, PlainSendsNothing) {
  AttrState state;
  std::string out;
  encode_attribute(TermMode::plain, state, 14, out);
  encode_clear_eol(TermMode::plain, 78, 80, out);
  EXPECT_EQ(out, "  \b\b");
}

TEST(PlainClearEol, BlanksOnlyWhatTheRowHoldsAndComesBack) {
  struct Case {
    int column, row_end;
    std::size_t blanks;
  } cases[] = {
      {12, 12, 0},   // at the end of what is written: nothing to clear
      {0, 0, 0},     // an empty row
      {3, 10, 7},    // back over written text (after a carriage return)
      {9, 4, 0},     // past the written text (a line feed keeps the column)
      {70, 95, 10},  // never past the 80 columns
  };
  for (const Case& c : cases) {
    std::string out;
    encode_clear_eol(TermMode::plain, c.column, c.row_end, out);
    EXPECT_EQ(out, std::string(c.blanks, ' ') + std::string(c.blanks, '\b'))
        << c.column << " of " << c.row_end;
  }
}

TEST(AnsiTransition, FullFormForTheYardstick) {
  std::string out;
  encode_attribute_full(0x8C, out);
  encode_attribute_full(3, out);
  EXPECT_EQ(out, "\x1b[0;5;1;31;40m\x1b[0;36;40m");
}

TEST(Avatar, AttributeClearAndRepeat) {
  AttrState state;
  std::string out;
  encode_attribute(TermMode::avatar, state, 9, out);
  encode_attribute(TermMode::avatar, state, 9, out);  // unchanged: nothing
  encode_repeat(TermMode::avatar, '\xCD', 52, out);
  encode_clear_eol(TermMode::avatar, 0, 0, out);
  encode_attribute(TermMode::avatar, state, 0x8C, out);
  EXPECT_EQ(out, std::string("\x16\x01\x09\x19\xCD\x34\x16\x07\x16\x01\x8C", 11));
}

TEST(Avatar, LongRunsSplitAtAByteAndShortRunsStayText) {
  std::string out;
  encode_repeat(TermMode::avatar, ' ', 300, out);
  EXPECT_EQ(out, std::string("\x19 \xFF\x19 \x2D", 6));
  out.clear();
  encode_repeat(TermMode::avatar, '-', 3, out);
  EXPECT_EQ(out, "---");
  out.clear();
  encode_repeat(TermMode::ansi, '-', 5, out);
  EXPECT_EQ(out, "-----");
}

TEST(Avatar, TextRunsUseTheRepeatCodeButControlsStay) {
  std::string out;
  encode_text(TermMode::avatar, "ab      c\n\r\n\r\n\r\n\r", out);
  EXPECT_EQ(out, std::string("ab\x19 \x06"
                             "c\n\r\n\r\n\r\n\r"));
  out.clear();
  encode_text(TermMode::avatar, std::string("\n\n\n\n\n"), out);
  EXPECT_EQ(out, "\n\n\n\n\n");
}

TEST(Utf8, FramesAndNoBreakSpaceGoOutAsUtf8AndCodesStay) {
  const std::string in = std::string("\x1b[1;34m\xC9\xCD\xBB\xBA\xFF") + "A\n\r";
  EXPECT_EQ(cp437_to_utf8(in),
            "\x1b[1;34m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x95\x91"
            "\xC2\xA0"
            "A\n\r");
}

TEST(Utf8, EveryCp437ByteRoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(unicode_to_cp437(0x20AC), -1);  // the euro sign has no CP437 byte
}

TEST(Utf8, DecoderGivesOneKeyPerCharacterAcrossReads) {
  struct Case {
    std::string in, keys;
  };
  const Case cases[] = {
      {"\xC3\xA9", "\x82"},        // é
      {"\xE2\x95\x94x", "\xC9x"},  // a box corner, then x
      {"\xE2\x82\xAC", "?"},       // no CP437 byte
      {"\xC3"
       "A",
       "\xC3"
       "A"},                        // broken: taken as it came
      {"\x82", "\x82"},             // a lone CP437 byte from a CP437 terminal
      {"\xF0\x9F\x98\x80z", "?z"},  // four bytes
  };
  for (const auto& c : cases) {
    Utf8Decoder d;
    std::string keys;
    for (char ch : c.in) d.feed(static_cast<uint8_t>(ch), keys);  // one byte per read
    EXPECT_EQ(keys, c.keys) << c.in;
  }
}

}  // namespace
