// Tests of the shared screen routines: notice, separator, title and exit screens.
#include "door/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/encode.h"
#include "kit/kit.h"
#include "platform/clock.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fake_clock.h"

namespace {

// Queues the keys before the kit starts, then hands the line over to it. The returned pointer does
// not own the line; it only lets a test read the output.
MemoryLine* start_plain(const std::string& keys) {
  auto line = std::make_unique<MemoryLine>();
  line->input = keys;
  MemoryLine* raw = line.get();
  kit_start_for_test(std::move(line), TermMode::plain);
  return raw;
}

// Takes the character as a number because the box codes lie above 127: 201 is 0xC9, the top left
// corner.
std::string frame(int c, int n = 1) {
  return std::string(n, static_cast<char>(c));
}

}  // namespace

TEST(Screens, NoticeBoxInPlainMode) {
  // One key is queued because show_notice ends in wait_for_key, which reads one.
  MemoryLine* line = start_plain("x");
  show_notice(notice_no_bones);
  kit_flush_output();
  std::string nl = "\n\r";
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += nl;
  // Plain mode sends no colour codes, so the whole output can be compared byte for byte.
  expected += std::string(12, ' ') + frame(201) + frame(205, 52) + frame(187) + nl;
  expected += std::string(12, ' ') + frame(186) + " " +
              "Go back and dig up some BONES! You don't have any!" + " " + frame(186) + nl;
  expected += std::string(12, ' ') + frame(200) + frame(205, 52) + frame(188);
  for (int i = 0; i < 10; ++i) expected += nl;
  // The plain clear to end of line has nothing to blank: the row holds
  // nothing past the prompt.
  expected += "(PAW A KEY!)" + nl + nl;
  EXPECT_EQ(line->output, expected);
}

TEST(Screens, NoticeColoursInAnsi) {
  auto l = std::make_unique<MemoryLine>();
  l->input = "x";
  // Taken before the move, which leaves `l` null.
  MemoryLine* line = l.get();
  kit_start_for_test(std::move(l), TermMode::ansi);
  kit_control.colour_on_demand = false;  // every setting where the door makes it
  show_notice(notice_not_enough_bones);
  kit_flush_output();
  const std::string& o = line->output;
  // Frame in light blue, text in yellow, the gaps in black.
  EXPECT_NE(o.find("\x1b[0;1;34;40m" + frame(201) + frame(205, 52) + frame(187) + "\x1b[0;30;40m"),
            std::string::npos);
  // Yellow is 14, that is 8 + 6: the 8 gives the bold "1" and PC colour 6 is ANSI 33. Going back
  // to black needs the leading "0" to drop the bold.
  EXPECT_NE(o.find("\x1b[1;33mYou do not have enough bones to make the purchase!\x1b[0;30;40m "),
            std::string::npos);
  // Only changes are sent. Dark cyan needs a reset to lose the bold, the closing bracket just adds
  // bold again, and yellow then changes only the foreground.
  EXPECT_NE(o.find("(\x1b[0;36;40mPAW A KEY!\x1b[1m)\x1b[33m\x1b[K\n\r\n\r"), std::string::npos);
}

TEST(Screens, SeparatorAndTitle) {
  MemoryLine* line = start_plain("k");
  kit_control.program_name = "Rustwag's BARKADEMY v.1.00";
  draw_separator();
  kit_flush_output();
  EXPECT_EQ(line->output, "---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n\r");
  // Drops the separator's text, so that the check of the first eight characters sees the start of
  // the title screen.
  line->output.clear();
  show_title_screen();
  kit_flush_output();
  // The name has 26 characters, so 20 - 13 = 7 blanks stand on each side.
  const std::string row = std::string(19, ' ') + frame(186) + std::string(7, ' ') +
                          "Rustwag's BARKADEMY v.1.00" + std::string(7, ' ') + frame(186) + "\n\r";
  EXPECT_NE(line->output.find(row), std::string::npos);
  EXPECT_EQ(line->output.substr(0, 8), "\n\r\n\r\n\r\n\r");
  EXPECT_NE(
      line->output.find(std::string(19, ' ') + frame(200) + frame(205, 40) + frame(188) +
                        "\n\r\n\r" + std::string(38, ' ') + "\n\r\n\r\n\r\n\r\n\r(PAW A KEY!)"),
      std::string::npos);
}

TEST(Screens, ExitScreen) {
  // The sleep is measured on this clock, which must stay in place to the end because the second
  // exit screen sleeps too.
  FakeClock clock;
  ScopedClock use_clock(clock);
  MemoryLine* line = start_plain("");
  // No key is queued, so the end of the input must not count as a hang-up.
  line->hang_up_at_end = false;
  kit_control.program_name = "Rustwag's BARKADEMY v.1.00";
  const int64_t before = clock.millis();
  show_exit_screen();
  kit_flush_output();
  const std::string nl4 = "\n\r\n\r\n\r\n\r";
  EXPECT_EQ(line->output, nl4 + std::string(19, ' ') + "Rustwag's BARKADEMY v.1.00\n\r" + nl4 +
                              std::string(23, ' ') + "Now returning to: DogWorld\n\r\n\r" + nl4);
  EXPECT_GE(clock.millis() - before, 2000);  // the pause before the way out

  // "DogWorld" in light red, blinking.
  auto l = std::make_unique<MemoryLine>();
  MemoryLine* ansi = l.get();
  ansi->hang_up_at_end = false;
  kit_start_for_test(std::move(l), TermMode::ansi);
  kit_control.colour_on_demand = false;
  show_exit_screen();
  kit_flush_output();
  // The escape sequence depends on the colour before it, so the encoder starts from 11, the light
  // cyan of "Now returning to: ".
  AttrState s;
  s.current = 11;
  std::string blink;
  // An attribute is the foreground plus 16 times the background: 12 + 16 * 8 = 140, where the 8 is
  // the blink bit.
  encode_attribute(TermMode::ansi, s, 12 + 16 * 8, blink);
  EXPECT_NE(ansi->output.find("Now returning to: " + blink + "DogWorld\n\r\n\r"), std::string::npos)
      << ansi->output;
}
