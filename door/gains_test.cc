// Tests of the stat changes of right and wrong answers: the phrase, the note
// with its code and bones correction, the news line and the screen.
#include "door/gains.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "door/draw.h"
#include "door/notes.h"
#include "platform/clock.h"
#include "platform/file_calls.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/faulty_files.h"

namespace {

// The line that the news file holds after an item; the expected news texts below end with it.
const std::string kNewsSep = "                            `@---`$:`@---`$:`@---`$\r\n";

// The "s" is added from an amount of 2 on, so 0 and negative amounts stay singular. It is joined
// to the name as it stands, which is why "rabiess" and "in heats" are the expected texts.
TEST(StatPhrase, ColourNameAndPlural) {
  struct Case {
    int16_t stat;
    int32_t amount;
    int16_t colour;
    const char* phrase;
  } cases[] = {
      {17, 1, 15, "`% max hit point"}, {2, 500, 15, "`% bones"},
      {5, 1, 15, "`% flea"},           {5, 0, 15, "`% flea"},
      {5, 2, 15, "`% fleas"},          {9, 2, 15, "`% rabiess"},
      {0, -3, 15, "`% agility point"}, {14, 1, 10, "`0 alley fight"},
      {1, 1, 1, "`1 bank bone"},       {11, 5, 11, "`! in heats"},
      {18, 1, 12, "`@ hot-dog jump"},  {3, 1, 14, "`$ experience point"},
  };
  for (const auto& c : cases) EXPECT_EQ(stat_phrase(c.stat, c.amount, c.colour), c.phrase);
}

// Runs the rewards on real files in a temporary folder and checks the note, the news and the
// screen. The correction is the door's figure less the host's, 4500 - 5000 = -500, so stat changes
// carry "`G-500" unless a test alters bones_in_paw. Each stat change ends in wait_for_key, so
// tests that make a second one call start(" ") again first.
class Gains : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door.bones_in_paw = 4500;  // the host holds 5000: 500 paid in this run
    door.news_enabled = 1;
    start(" ");
  }
  std::string news() { return dir.read("DOG.NWS"); }
  // Reads from the first note only. A test that writes several notes has to add kNoteSize to the
  // offset or remove NOTE.7 between its cases.
  std::string code(std::size_t at) { return field(note_file(), at, 16); }
  std::string body() { return field(note_file(), kNoteBody, 500); }
};

TEST_F(Gains, OneMaxHitPoint) {
  reward_right_answer(1);
  ASSERT_EQ(note_file().size(), kNoteSize);
  EXPECT_EQ(code(kNoteCode1), "`;1");
  EXPECT_EQ(code(kNoteCode2), "`G-500");
  EXPECT_EQ(code(kNoteCode3), "0");
  EXPECT_EQ(field(note_file(), kNoteHeading, 165),
            "Rustwag's BARKADEMY`%: NEWS FLASH!" + std::string(kNoteSeparator));
  EXPECT_EQ(body(), "`9`%Rex`$ gained `@1`% max hit point!  `n");
  // The news text is copied before "!  `n" is added to the message, so the item has the same words
  // as the note body but not its ending.
  EXPECT_EQ(news(),
            "`!`9`%Rex`$ gained `@1`% max hit point`0 in `$Rustwag's BARKADEMY`!!\r\n" + kNewsSep);
  const std::string out = output();
  // The separator ends its own line, which accounts for two line ends after the first one and
  // three after the second. The 16 blanks come from kit_repeat, and the colour codes do not reach
  // this output.
  EXPECT_EQ(out.substr(0, out.find("(PAW A KEY!)")),
            "---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n\r\n\r"
            "                Rex gained 1 max hit point!  \n\r\n\r"
            "---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n\r\n\r\n\r");
}

TEST_F(Gains, AgilityAndAlleyFight) {
  reward_right_answer(2);
  // Now equal to the host's 5000, so the second note's correction is "`G0".
  door.bones_in_paw = 5000;
  start(" ");
  reward_right_answer(5);
  const std::string file = note_file();
  ASSERT_EQ(file.size(), 2 * kNoteSize);
  EXPECT_EQ(field(file, kNoteCode1, 16), "`a1");
  EXPECT_EQ(field(file, kNoteBody, 500), "`9`%Rex`$ gained `@1`% agility point!  `n");
  EXPECT_EQ(field(file, kNoteSize + kNoteCode1, 16), "`,1");
  EXPECT_EQ(field(file, kNoteSize + kNoteCode2, 16), "`G0");
  // The second note of the run has the short "``" heading in place of the news flash that the
  // first one carries.
  EXPECT_EQ(field(file, kNoteSize + kNoteHeading, 165), "``" + std::string(kNoteSeparator));
}

// The loss is the smaller of the fleas held and level + r: 10 fleas at level 1 with r = 2 lose 3,
// while 2 fleas at level 5 lose just 2. The code carries the amount with its sign turned, so a
// held figure of -4 gives "`}4", but the screen shows the amount unturned.
TEST_F(Gains, FewerFleas) {
  struct Case {
    const char* fleas;
    const char* level;
    int16_t r;
    const char* code;
    const char* shown;
  } cases[] = {
      {"0", "1", 2, "`}0", "Rex lost 0 flea!"},
      {"2", "5", 1, "`}-2", "Rex lost 2 fleas!"},
      {"2", "5", 3, "`}-2", "Rex lost 2 fleas!"},
      {"10", "1", 2, "`}-3", "Rex lost 3 fleas!"},
      {"10", "1", 1, "`}-2", "Rex lost 2 fleas!"},
      {"-4", "1", 1, "`}4", "Rex lost -4 flea!"},  // a negative figure from the host
  };
  for (const auto& c : cases) {
    std::remove(dir.file("NOTE.7").c_str());
    info.fleas = c.fleas;
    info.level = c.level;
    write_info();
    start(" ");
    // The condition makes the same draw as the reward does, so the reward's own random_draw(3)
    // comes out as c.r. This holds only while that draw is the first one the reward makes.
    seed_where([&] { return random_draw(3) == c.r; });
    reward_right_answer(3);
    EXPECT_EQ(code(kNoteCode1), c.code) << c.fleas << " " << c.level;
    EXPECT_NE(output().find(c.shown), std::string::npos) << c.shown;
    EXPECT_NE(body().find("`0 lost "), std::string::npos);
  }
}

TEST_F(Gains, BonesAtLevelThreeCancelTheFee) {
  info.level = "3";
  write_info();
  // The fee at level 3 is 1500, and the door's figure is lowered by just that. The prize is the
  // same fee, so the two codes, 1500 and -1500, add up to nothing.
  door.bones_in_paw = 5000 - 1500;
  seed_where([] { return random_draw(3) != 1; });
  reward_right_answer(4);
  EXPECT_EQ(code(kNoteCode1), "`G1500");
  EXPECT_EQ(code(kNoteCode2), "`G-1500");
  EXPECT_EQ(body(), "`9`%Rex`$ gained `@1500`% bones!  `n");
  EXPECT_NE(output().find("Rex gained 1500 bones!"), std::string::npos);
}

TEST_F(Gains, BonesRewardTurnsIntoTheJackpotOnADrawOfOne) {
  info.level = "3";
  write_info();
  seed_where([] { return random_draw(3) == 1; });
  reward_right_answer(4);
  EXPECT_EQ(code(kNoteCode1), "`b1724");
  // The jackpot is given by award_jackpot and not by apply_stat_change, so the second code is a
  // plain "0" although the door and the host differ by 500 here too.
  EXPECT_EQ(code(kNoteCode2), "0");
  EXPECT_EQ(news(), "`!`9`%Rex`! hit the jackpot`0 in `$Rustwag's BARKADEMY`!!\r\n" + kNewsSep);
}

// Whether `text` holds a control byte other than the line ends it is allowed:
// CR LF in the news file, LF CR on the caller's screen.
bool holds_control(std::string text, const std::string& line_end) {
  if (!line_end.empty()) {
    for (std::size_t at; (at = text.find(line_end)) != std::string::npos;) text.erase(at, 2);
  }
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// A dog's name that would clear every news reader's screen, write "Bob" over
// itself and ring out control codes reaches no note, no news item and no
// screen with any of them; what is left of it stays.
TEST_F(Gains, ANameCannotDriveAnotherCallersScreen) {
  info.name = "`%\x1b[2JBob\rRex\b\b\b\f\x7f";
  write_info();
  for (int16_t k : {1, 4}) {  // a stat change, and (bones on a draw of 1) the jackpot
    SCOPED_TRACE(k);
    std::filesystem::remove(dir.file("NOTE.7"));
    std::filesystem::remove(dir.file("DOG.NWS"));
    start(" ");
    seed_where([] { return random_draw(3) == 1; });
    reward_right_answer(k);
    ASSERT_EQ(note_file().size(), kNoteSize);
    // The note's fields are NUL-padded: every other byte is no control.
    std::string note = note_file();
    std::erase(note, '\0');
    EXPECT_FALSE(holds_control(note, "")) << note;
    EXPECT_NE(body().find("`%[2JBobRex`"), std::string::npos) << body();
    EXPECT_FALSE(holds_control(news(), "\r\n")) << news();
    EXPECT_NE(news().find("`!`9`%[2JBobRex`"), std::string::npos) << news();
    const std::string out = output();
    EXPECT_FALSE(holds_control(out, "\n\r")) << out;
    EXPECT_NE(out.find("[2JBobRex "), std::string::npos) << out;
  }
}

// A name in code page 437 with colour codes goes into the note and the news
// byte for byte.
TEST_F(Gains, ACodePageNameWithColourCodesIsStoredAsItIs) {
  info.name = "`%R\x82x `9\x9b\x9c\x9d\xe1\xfe";
  write_info();
  reward_right_answer(1);
  EXPECT_EQ(body(), "`9`%R\x82x `9\x9b\x9c\x9d\xe1\xfe`$ gained `@1`% max hit point!  `n");
  EXPECT_EQ(news(),
            "`!`9`%R\x82x `9\x9b\x9c\x9d\xe1\xfe`$ gained `@1`% max hit point`0 in `$Rustwag's "
            "BARKADEMY`!!\r\n" +
                kNewsSep);
  EXPECT_NE(output().find("R\x82x \x9b\x9c\x9d\xe1\xfe gained 1 max hit point!"),
            std::string::npos);
}

TEST_F(Gains, OtherRewardKindsDoNothing) {
  for (int16_t k : {0, 6, -1}) reward_right_answer(k);
  EXPECT_FALSE(dir.exists("NOTE.7"));
  EXPECT_EQ(output(), "");
}

// The product is cut to 16 bits before it is widened: 20000 * 2 = 40000 becomes 40000 - 65536 =
// -25536, which also loses the plural. Level 70001 is already cut when read, to 70001 - 65536 =
// 4465, and doubled gives 8930.
TEST_F(Gains, WrongAnswerFleasAreLevelTimesADrawInSixteenBits) {
  struct Case {
    const char* level;
    int16_t r;
    const char* code;
    const char* shown;
  } cases[] = {
      {"1", 1, "`}1", "Rex gained 1 flea!"},
      {"1", 2, "`}2", "Rex gained 2 fleas!"},
      {"1", 3, "`}3", "Rex gained 3 fleas!"},
      {"0", 3, "`}0", "Rex gained 0 flea!"},
      {"7", 3, "`}21", "Rex gained 21 fleas!"},
      {"20000", 2, "`}-25536", "Rex gained -25536 flea!"},  // 40000 kept in 16 bits
      {"70001", 2, "`}8930", "Rex gained 8930 fleas!"},     // the level read in 16 bits
  };
  for (const auto& c : cases) {
    // Notes are appended, and code() looks at the first one, so the last case's note has to go.
    std::remove(dir.file("NOTE.7").c_str());
    info.level = c.level;
    write_info();
    start(" ");
    seed_where([&] { return random_draw(3) == c.r; });
    penalise_wrong_answer();
    EXPECT_EQ(code(kNoteCode1), c.code) << c.level << " r " << c.r;
    EXPECT_EQ(code(kNoteCode2), "`G-500");
    EXPECT_NE(output().find(c.shown), std::string::npos) << c.shown;
  }
}

// The setting is compared with 1 exactly, so 2 keeps the news off just as 0 does. The notes are
// still written, one for each pass.
TEST_F(Gains, NoNewsUnlessEnabledIsOne) {
  for (int16_t enabled : {0, 2}) {
    door.news_enabled = enabled;
    start(" ");
    reward_right_answer(1);
  }
  EXPECT_FALSE(dir.exists("DOG.NWS"));
  EXPECT_EQ(note_file().size(), 2 * kNoteSize);
}

TEST_F(Gains, NameWithBlanksAndALongName) {
  info.name = std::string(39, 'N');
  write_info();
  reward_right_answer(1);
  // The usual name brings its own "`%" colour code; this one has none, so it follows "`9" directly
  // and appears at its full length.
  EXPECT_EQ(body(), "`9" + std::string(39, 'N') + "`$ gained `@1`% max hit point!  `n");
}

TEST_F(Gains, NoteFailureStillShowsTheChange) {
  // A folder under the note file's name makes the open fail. The error stands at the very start of
  // the output because send_note runs before the result is drawn, and its failure holds back the
  // news but not the result.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("NOTE.7")));
  reward_right_answer(1);
  const std::string out = output();
  EXPECT_EQ(out.find("Can't open file: " + dir.path() + "NOTE.7." + std::string(kNoteNotRecorded)),
            0u);
  EXPECT_NE(out.find("Rex gained 1 max hit point!"), std::string::npos);
}

// A note that cannot be written whole (another node holds the file past the
// wait, the file cannot be opened, the disk is full) announces nothing in the
// news, and the caller is told that the change was not recorded.
TEST_F(Gains, NoNewsOfAChangeWhoseNoteWasNotWritten) {
  FakeClock clock;
  set_clock(&clock);
  enum Way { held, unopenable, disk_full };
  for (Way way : {held, unopenable, disk_full}) {
    SCOPED_TRACE(way);
    dir.write("DOG.NWS", "old item\r\n");
    dir.write("NOTE.7", "");
    int holder = -1;
    if (way == held) {
      shared_set_node(2);
      dir.write("INFO.2", info.text());
      holder = ::open(dir.file("NOTE.7").c_str(), O_RDWR);
      int fd = -1;
      ASSERT_EQ(::close(holder), 0);
      ASSERT_EQ(try_open_exclusive(dir.file("NOTE.7"), false, false, false, fd), FailureKind::none);
      holder = fd;
    }
    if (way == unopenable) ::chmod(dir.file("NOTE.7").c_str(), 0444);
    if (way == disk_full) set_disk_full_after(100);
    start(" ");
    reward_right_answer(1);
    set_disk_full_after(-1);
    if (holder >= 0) ::close(holder);
    ::chmod(dir.file("NOTE.7").c_str(), 0644);
    shared_set_node(0);
    EXPECT_EQ(news(), "old item\r\n");
    EXPECT_EQ(note_file(), "");
    const std::string out = output();
    EXPECT_NE(out.find(kNoteNotRecorded), std::string::npos) << out;
    EXPECT_EQ(out.find("Can't open file: ") != std::string::npos, way != disk_full) << out;
  }
  set_clock(nullptr);
  // Once the note goes in, so does the news.
  start(" ");
  reward_right_answer(1);
  EXPECT_EQ(note_file().size(), kNoteSize);
  EXPECT_NE(news().find("max hit point"), std::string::npos);
}

}  // namespace
