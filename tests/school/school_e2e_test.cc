// The school from end to end: the built KELPO.EXE in local play on pipes, with
// a temporary host directory, for the ways through the visit and what the host
// game finds afterwards in its notes and news files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/bank.h"
#include "door/draw.h"
#include "platform/random.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tools.h"

namespace {

constexpr std::size_t kNote = 715;
const std::string kNewsSep = "                            `@---`$:`@---`$:`@---`$\r\n";
// The end of the testing room's menu ("(Q)uit" and its blank lines); the nag
// texts also hold "uit", so the menu is recognised by its line breaks.
const std::string kTestingRoomMenuEnd = "uit\n\r\n\r\n\r\n\r\n\r";
const std::string kNoteSep = "`n`@---:---:---:---:---:---:---:---:---:---:---:---:---`n";

std::string field(const std::string& record, std::size_t at, std::size_t width) {
  std::string f = record.substr(at, width);
  return f.substr(0, f.find('\0'));
}

class SchoolVisit : public ::testing::Test {
 protected:
  TempDir dir;
  std::string level = "1", bones = "5000", bank = "0", fleas = "10", rip = "0", name = "`%Rex";
  int news = 1;

  void SetUp() override {
    ASSERT_EQ(::symlink(KELPO_EXE, dir.file("KELPO.EXE").c_str()), 0);
    write_files();
  }
  // A second run the same day (one turn a day) is turned away at the gate.
  void expect_turn_used() {
    Session again(options());
    ASSERT_TRUE(again.expect("PAW A KEY!"));
    again.send(" ");
    ASSERT_TRUE(again.expect("Maximum turns for today! Call back again tomorrow!"));
    again.send(" ");
    EXPECT_EQ(again.wait(), 0);
  }
  void write_files() {
    dir.write("KELPO.CFG", dir.path() + "\r\n1\r\n" + std::to_string(news) + "\r\n");
    std::vector<std::string> lines = {"7", level, "0", name, "Sysop", rip, bones, bank};
    while (lines.size() < 21) lines.push_back("0");
    lines.push_back(fleas);
    std::string info;
    for (const auto& l : lines) info += l + "\r\n";
    dir.write("INFO.0", info);
  }
  // The door in local play: on the fast clock (the exit pause in a tenth of
  // a second), or, when `epoch` is not 0, under faketime at `epoch`.
  RunOptions options(long epoch = 0) const {
    RunOptions o;
    if (epoch == 0) {
      o.argv = {dir.file("KELPO.EXE"), "/N:0"};
      o.program = KELPO_EXE;
      o.faketime = kFastClock;
    } else {
      // The wall clock stands still at `epoch`, so the seed is that second's
      // however long the start takes on a busy machine; waits and sleeps run
      // on the real monotonic clock.
      char frozen_at[32];
      const time_t t = static_cast<time_t>(epoch);
      tm utc{};
      gmtime_r(&t, &utc);
      std::strftime(frozen_at, sizeof frozen_at, "%Y-%m-%d %H:%M:%S", &utc);
      // The clock library loaded into the door itself (see RunOptions::faketime).
      o.argv = {dir.file("KELPO.EXE"), "/N:0"};
      o.faketime = frozen_at;
      o.env = {"TZ=UTC", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
    }
    return o;
  }
  // An epoch whose low 16 bits seed the door's generator so that `wanted`,
  // making the draws of the visit in their order, holds.
  static long epoch_where(const std::function<bool()>& wanted) {
    const long base = 1767225600L & ~0xFFFFL;
    for (long s = 0; s < 65536; ++s) {
      seed_random(static_cast<uint16_t>(s));
      if (wanted()) return base + s;
    }
    ADD_FAILURE() << "no seed gives the wanted draws";
    return base;
  }
  // An epoch whose visit, going straight to the test, is rewarded with one
  // max hit point for a right answer; `question` is the question it asks.
  static long epoch_for_a_max_hit_point(int16_t& question) {
    return epoch_where([&] {
      random_draw(12);
      random_draw(12);
      if (random_draw(5) != 1) return false;  // one max hit point
      question = random_draw(25);
      return true;
    });
  }
  // Title screen, then T and P: up to the answer line.
  static void to_the_question(Session& s) {
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send(" ");
    ASSERT_TRUE(s.expect("eturn to Streets"));
    s.send("t");
    ASSERT_TRUE(s.expect(kTestingRoomMenuEnd));
    s.send("p");
    ASSERT_TRUE(s.expect("Answer: "));
    ASSERT_TRUE(s.expect("Answer: "));
  }
  static void finish(Session& s) {
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send(" ");
    ASSERT_TRUE(s.expect("Now returning to: "));
    EXPECT_EQ(s.wait(), 0);
  }
  std::string note() const { return dir.read("NOTE.7"); }
};

TEST_F(SchoolVisit, RightAnswerSendsOneNoteAndNews) {
  ASSERT_TRUE(installed(kFaketimeTool));
  int16_t question = 0;
  const long epoch = epoch_for_a_max_hit_point(question);
  Session s(options(epoch));
  to_the_question(s);
  s.send(builtin_answer(question).substr(1) + "\r");
  ASSERT_TRUE(s.expect("gained"));
  ASSERT_TRUE(s.expect("max hit point!"));
  finish(s);
  const std::string n = note();
  ASSERT_EQ(n.size(), kNote);
  EXPECT_EQ(n.substr(0, 2), std::string("\0\0", 2));
  EXPECT_EQ(field(n, 2, 16), "`;1");
  EXPECT_EQ(field(n, 18, 16), "`G-500");
  EXPECT_EQ(field(n, 34, 16), "0");
  EXPECT_EQ(field(n, 50, 165), "Rustwag's BARKADEMY`%: NEWS FLASH!" + kNoteSep);
  EXPECT_EQ(field(n, 215, 500), "`9`%Rex`$ gained `@1`% max hit point!  `n");
  EXPECT_EQ(dir.read("DOG.NWS"),
            "`!`9`%Rex`$ gained `@1`% max hit point`0 in `$Rustwag's BARKADEMY`!!\r\n" + kNewsSep);
}

// The dog's name reaches the host's files and the caller's screen without a
// control byte: no escape sequence to clear the readers' screens, no carriage
// return or backspace to write another name over it. A name in code page 437
// with colour codes is kept byte for byte.
TEST_F(SchoolVisit, ANameReachesNotesAndNewsWithoutControlBytes) {
  ASSERT_TRUE(installed(kFaketimeTool));
  struct Case {
    std::string name, kept;
  } cases[] = {
      {"`%\x1b[2JBob\rRex\b\b\b\f\x7f", "`%[2JBobRex"},
      {"`%R\x82x `9\x9b\x9c\x9d\xe1", "`%R\x82x `9\x9b\x9c\x9d\xe1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    name = c.name;
    write_files();
    for (const char* file : {"KELPO.DAT", "NOTE.7", "DOG.NWS"})
      std::filesystem::remove(dir.file(file));
    int16_t question = 0;
    const long epoch = epoch_for_a_max_hit_point(question);
    Session s(options(epoch));
    to_the_question(s);
    s.send(builtin_answer(question).substr(1) + "\r");
    ASSERT_TRUE(s.expect("max hit point!"));
    finish(s);
    const std::string n = note();
    ASSERT_EQ(n.size(), kNote);
    EXPECT_EQ(n.find_first_of("\x1b\r\b\f\x7f"), std::string::npos);
    EXPECT_EQ(field(n, 215, 500), "`9" + c.kept + "`$ gained `@1`% max hit point!  `n");
    const std::string news = dir.read("DOG.NWS");
    EXPECT_EQ(news, "`!`9" + c.kept +
                        "`$ gained `@1`% max hit point`0 in `$Rustwag's BARKADEMY`!!\r\n" +
                        kNewsSep);
    // On the caller's screen too, where the name shows in the school's prompt
    // and with the change.
    if (c.kept == "`%[2JBobRex") {
      EXPECT_NE(s.output().find("[2JBobRex"), std::string::npos);
    }
    for (const char* raw : {"\x1b[2JBob", "Bob\rRex", "Rex\b", "\f", "\x7f"})
      EXPECT_EQ(s.output().find(raw), std::string::npos) << raw;
  }
}

TEST_F(SchoolVisit, JackpotGoesToTheBankWithoutBonesCorrection) {
  ASSERT_TRUE(installed(kFaketimeTool));
  int16_t question = 0;
  const long epoch = epoch_where([&] {
    random_draw(12);
    random_draw(12);
    if (random_draw(5) != 4) return false;
    question = random_draw(25);
    return random_draw(3) == 1;
  });
  Session s(options(epoch));
  to_the_question(s);
  s.send(builtin_answer(question).substr(1) + "\r");
  ASSERT_TRUE(s.expect("hit the jackpot for"));
  ASSERT_TRUE(s.expect("574"));
  ASSERT_TRUE(s.expect("bones!"));
  finish(s);
  const std::string n = note();
  ASSERT_EQ(n.size(), kNote);
  EXPECT_EQ(field(n, 2, 16), "`b574");
  EXPECT_EQ(field(n, 18, 16), "0");
  EXPECT_EQ(field(n, 34, 16), "0");
  EXPECT_EQ(field(n, 215, 500), "`9`%Rex`! hit the jackpot for `@574 `%bones! `n");
  EXPECT_EQ(dir.read("DOG.NWS"),
            "`!`9`%Rex`! hit the jackpot`0 in `$Rustwag's BARKADEMY`!!\r\n" + kNewsSep);
}

TEST_F(SchoolVisit, WrongAnswerBringsFleasAndNoNewsWhenNewsIsOff) {
  news = 0;
  level = "4";
  bones = "2000";  // exactly the fee: it can pay
  write_files();
  Session s(options());
  to_the_question(s);
  s.send("\x01\x02 not this\r");  // control keys are not taken; the rest is wrong
  ASSERT_TRUE(s.expect("gained"));
  finish(s);
  const std::string n = note();
  ASSERT_EQ(n.size(), kNote);
  const std::string code = field(n, 2, 16);
  EXPECT_TRUE(code == "`}4" || code == "`}8" || code == "`}12") << code;
  const std::string amount = code.substr(2);
  EXPECT_EQ(field(n, 18, 16), "`G-2000");
  EXPECT_EQ(field(n, 215, 500), "`9`%Rex`$ gained `@" + amount + "`% fleas!  `n");
  EXPECT_NE(s.output().find(amount), std::string::npos);
  EXPECT_FALSE(dir.exists("DOG.NWS"));
}

TEST_F(SchoolVisit, LeavingTheFrontRoomUsesTheTurn) {
  {
    Session s(options());
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send(" ");
    ASSERT_TRUE(s.expect("eturn to Streets"));
    s.send("r");
    ASSERT_TRUE(s.expect("Now returning to: "));
    EXPECT_EQ(s.wait(), 0);
  }
  EXPECT_FALSE(dir.exists("NOTE.7"));
  expect_turn_used();
}

TEST_F(SchoolVisit, QuittingTheTestingRoomUsesTheTurnAndTakesNoBones) {
  {
    Session s(options());
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send(" ");
    ASSERT_TRUE(s.expect("eturn to Streets"));
    s.send("\r");
    ASSERT_TRUE(s.expect("TEST FEE: "));
    ASSERT_TRUE(s.expect(kTestingRoomMenuEnd));
    s.send("q");
    ASSERT_TRUE(s.expect("Now returning to: "));
    EXPECT_EQ(s.wait(), 0);
    EXPECT_EQ(s.output().find("You decide that"), s.output().rfind("You decide that"));
  }
  EXPECT_FALSE(dir.exists("NOTE.7"));
  EXPECT_FALSE(dir.exists("DOG.NWS"));
  expect_turn_used();
}

TEST_F(SchoolVisit, FeeReadAgainAtPaymentStopsAPlayerWhoseLevelRose) {
  Session s(options());
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send(" ");
  ASSERT_TRUE(s.expect("eturn to Streets"));
  s.send("t");
  ASSERT_TRUE(s.expect("TEST FEE: "));
  ASSERT_TRUE(s.expect("500\n\r\n\r\n\r\n\r"));  // the fee at the level of the start
  ASSERT_TRUE(s.expect(kTestingRoomMenuEnd));
  level = "11";  // the host raised the level meanwhile: the fee is now 5500
  write_files();
  s.send("p");
  ASSERT_TRUE(s.expect("You do not have enough bones to make the purchase!"));
  s.send(" ");
  ASSERT_TRUE(s.expect("Now returning to: "));
  EXPECT_EQ(s.wait(), 0);
  EXPECT_EQ(s.output().find("Your Test Question:"), std::string::npos);
  EXPECT_FALSE(dir.exists("NOTE.7"));
}

TEST_F(SchoolVisit, RipSceneOnlyWhenInfoLineSixReadsTwo) {
  const std::string first =
      "\n\r!|*|1K|w0005270T10|1B00000000LC0200000F080700000007000000|1U0202HP0Z0000\n\r";
  const std::string second = "!|1U026THP9N0000|W0|c00|Y03000300|@7304Rustwag's|#|#|#\n\r";
  for (const char* line6 : {"2", "1"}) {
    rip = line6;
    write_files();
    std::remove(dir.file("KELPO.DAT").c_str());
    Session s(options());
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send(" ");
    ASSERT_TRUE(s.expect("eturn to Streets"));
    s.send("r");
    ASSERT_TRUE(s.expect("Now returning to: "));
    EXPECT_EQ(s.wait(), 0);
    const std::string out = s.output();
    const std::size_t at = out.find(first + second);
    if (rip == "2") {
      ASSERT_NE(at, std::string::npos);
      EXPECT_LT(at, out.find("PAW A KEY!"));  // before the title screen
    } else {
      EXPECT_EQ(out.find("!|"), std::string::npos);
    }
  }
}

}  // namespace
