// Tests of the start-up's screen routines and the random draw.
#include "door/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "common/text.h"
#include "door/door_test_fixture.h"
#include "kit/encode.h"
#include "kit/kit.h"
#include "platform/clock.h"

namespace {

MemoryLine* start_plain(const std::string& keys) {
  auto line = std::make_unique<MemoryLine>();
  line->input = keys;
  MemoryLine* raw = line.get();
  kit_start_for_test(std::move(line), TermMode::plain);
  return raw;
}

std::string frame(int c, int n = 1) {
  return std::string(n, static_cast<char>(c));
}

}  // namespace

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

TEST(NodeArgument, WordsAndTheNodeTheyGive) {
  struct Case {
    std::vector<const char*> words;
    bool found;
    const char* text;
    int16_t node;
  } cases[] = {
      {{"KELPO.EXE", "/N:3"}, true, "3", 3},
      {{"KELPO.EXE", "-n:3"}, true, "3", 3},
      {{"KELPO.EXE", "xN:3"}, true, "3", 3},
      {{"KELPO.EXE", "/N:"}, true, "", 0},
      {{"KELPO.EXE", "/N:0"}, true, "0", 0},
      {{"KELPO.EXE", "/n:2"}, true, "2", 2},
      {{"KELPO.EXE", "/N:2x"}, true, "2x", 2},
      {{"KELPO.EXE", "/N2"}, true, "", 0},  // the first three characters go, whatever they are
      {{"KELPO.EXE", "N"}, false, "", 0},
      {{"KELPO.EXE", "/N:2", "/N:5"}, true, "5", 5},  // the last one counts
      {{"KELPO.EXE", "/N:2", "-x"}, true, "2", 2},
      {{"KELPO.EXE", "-x"}, false, "", 0},
      {{"KELPO.EXE"}, false, "", 0},
      {{"/nfs/KELPO.EXE"}, true, "s/KELPO.EXE", 0},  // the program path is scanned too
      {{"KELPO.EXE", "/N: 7  "}, true, " 7  ", 7},
      {{"KELPO.EXE", "/N:-3"}, true, "-3", -3},
      {{"KELPO.EXE", "/N:70000"}, true, "70000", 4464},  // kept in 16 bits
  };
  for (const auto& c : cases) {
    std::string text;
    const bool found = find_node_argument(static_cast<int>(c.words.size()), c.words.data(), text);
    const std::string shown = c.words.back();
    EXPECT_EQ(found, c.found) << shown;
    EXPECT_EQ(text, c.text) << shown;
    trim_line_end(text);
    EXPECT_EQ(decimal_to_int(text), c.node) << shown;
  }
}

TEST(ProgramDir, RelativePathsAreTakenAgainstTheStartingDirectory) {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  std::string cwd = buf;
  if (cwd.back() != '/') cwd += '/';
  const struct {
    const char* path;
    std::string dir;
  } cases[] = {
      {"/opt/dogworld/kelpo/KELPO.EXE", "/opt/dogworld/kelpo/"},
      {"./KELPO.EXE", cwd},
      {"././KELPO.EXE", cwd},
      {"kelpo/KELPO.EXE", cwd + "kelpo/"},
      {"../kelpo/KELPO.EXE", cwd + "../kelpo/"},
  };
  for (const auto& c : cases) EXPECT_EQ(program_dir_from(c.path), c.dir) << c.path;
}

TEST(Screens, NoticeBoxInPlainMode) {
  MemoryLine* line = start_plain("x");
  show_notice(notice_no_bones);
  kit_flush_output();
  std::string nl = "\n\r";
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += nl;
  expected += std::string(12, ' ') + frame(201) + frame(205, 52) + frame(187) + nl;
  expected += std::string(12, ' ') + frame(186) + " " +
              "Go back and dig up some BONES! You don't have any!" + " " + frame(186) + nl;
  expected += std::string(12, ' ') + frame(200) + frame(205, 52) + frame(188);
  for (int i = 0; i < 10; ++i) expected += nl;
  expected += "(PAW A KEY!)";
  // The plain clear to end of line: blanks to column 80 and back.
  expected += std::string(68, ' ') + std::string(68, '\b') + nl + nl;
  EXPECT_EQ(line->output, expected);
}

TEST(Screens, NoticeColoursInAnsi) {
  auto l = std::make_unique<MemoryLine>();
  l->input = "x";
  MemoryLine* line = l.get();
  kit_start_for_test(std::move(l), TermMode::ansi);
  kit_control.colour_on_demand = false;  // every setting where the door makes it
  show_notice(notice_not_enough_bones);
  kit_flush_output();
  const std::string& o = line->output;
  // Frame in light blue, text in yellow, the gaps in black.
  EXPECT_NE(o.find("\x1b[0;1;34;40m" + frame(201) + frame(205, 52) + frame(187) + "\x1b[0;30;40m"),
            std::string::npos);
  EXPECT_NE(o.find("\x1b[1;33mYou do not have enough bones to make the purchase!\x1b[0;30;40m "),
            std::string::npos);
  EXPECT_NE(o.find("(\x1b[0;36;40mPAW A KEY!\x1b[1m)\x1b[33m\x1b[K\n\r\n\r"), std::string::npos);
}

TEST(Screens, SeparatorAndTitle) {
  MemoryLine* line = start_plain("k");
  kit_control.program_name = "Rustwag's BARKADEMY v.1.00";
  draw_separator();
  kit_flush_output();
  EXPECT_EQ(line->output, "---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n\r");
  line->output.clear();
  show_title_screen();
  kit_flush_output();
  const std::string row = std::string(19, ' ') + frame(186) + std::string(7, ' ') +
                          "Rustwag's BARKADEMY v.1.00" + std::string(7, ' ') + frame(186) + "\n\r";
  EXPECT_NE(line->output.find(row), std::string::npos);
  EXPECT_EQ(line->output.substr(0, 8), "\n\r\n\r\n\r\n\r");
  EXPECT_NE(
      line->output.find(std::string(19, ' ') + frame(200) + frame(205, 40) + frame(188) +
                        "\n\r\n\r" + std::string(38, ' ') + "\n\r\n\r\n\r\n\r\n\r(PAW A KEY!)"),
      std::string::npos);
}

class Gates : public DoorTest {};

TEST_F(Gates, FirstGateThatStopsThePlayerShowsItsNotice) {
  struct Case {
    const char* level;
    int32_t bones;
    const char* shown;  // the notice, or the front room's sign
    bool turn_used;
  } cases[] = {
      {"1", 0, "Go back and dig up some BONES! You don't have any!", false},
      {"3", 1499, "You do not have enough bones to make the purchase!", false},
      {"1", -5, "You do not have enough bones to make the purchase!", false},  // gate 1 passes
      {"0", -5, "You do not have enough bones to make the purchase!", false},  // a fee of 0
      {"3", 1500, "School is open!", true},                                    // equal passes
      {"-1", 5, "School is open!", true},                                      // a negative fee
  };
  door.daily_record_path = dir.file("KELPO.DAT");
  for (const auto& c : cases) {
    std::remove(door.daily_record_path.c_str());
    info.level = c.level;
    write_info();
    start(" r");
    door.bones_in_paw = c.bones;
    pass_gates();
    EXPECT_NE(output().find(c.shown), std::string::npos) << c.level << " " << c.bones;
    EXPECT_EQ(dir.exists("KELPO.DAT"), c.turn_used) << c.level << " " << c.bones;
  }
  // The turn of the day is used up: notice 3.
  start(" ");
  pass_gates();
  EXPECT_NE(output().find("Maximum turns for today! Call back again tomorrow!"), std::string::npos);
  EXPECT_EQ(output().find("School is open!"), std::string::npos);
}

TEST(Screens, ExitScreen) {
  FakeClock clock;
  set_clock(&clock);
  MemoryLine* line = start_plain("");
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
  AttrState s;
  s.current = 11;
  std::string blink;
  encode_attribute(TermMode::ansi, s, 12 + 16 * 8, blink);
  EXPECT_NE(ansi->output.find("Now returning to: " + blink + "DogWorld\n\r\n\r"), std::string::npos)
      << ansi->output;
  set_clock(nullptr);
}
