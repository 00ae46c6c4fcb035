// Tests of the jackpot: the 1.15 product as the 80-bit product gives it, the
// bank cap, and the screen, note and news of award_jackpot.
#include "door/jackpot.h"

#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "door/notes.h"
#include "tests/support/door_fixture.h"

namespace {

TEST(JackpotProduct, TableOfLevels) {
  EXPECT_EQ(jackpot_product(0), 0);
  for (int64_t level : {1, 2, 3, 4, 7, 10, 12, 99, 100, 1000, 32767, 100000, 4294967}) {
    EXPECT_EQ(jackpot_product(static_cast<int32_t>(500 * level)), 575 * level - 1)
        << "level " << level;
  }
  EXPECT_EQ(jackpot_product(500), 574);
  EXPECT_EQ(jackpot_product(1000), 1149);
  EXPECT_EQ(jackpot_product(-500), -574);  // truncated toward zero
  EXPECT_EQ(jackpot_product(1), 1);
  EXPECT_EQ(jackpot_product(20), 22);                  // 23 exactly, so one below
  EXPECT_EQ(jackpot_product(INT32_MAX), 2469606194);   // beyond 32 bits; the cap decides
  EXPECT_EQ(jackpot_product(INT32_MIN), -2469606195);  // the one amount without a positive twin
}

TEST(JackpotProduct, AgreesWithTheExtendedProduct) {
  if (sizeof(long double) <= sizeof(double)) GTEST_SKIP() << "no extended long double here";
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  const long double factor = 1.15;  // the double nearest 1.15, widened exactly
  for (int i = 0; i < 20000; ++i) {
    const int32_t a = i < 2000 ? i * 500 - 500000 : any(gen);
    EXPECT_EQ(jackpot_product(a), static_cast<int64_t>(static_cast<long double>(a) * factor)) << a;
  }
}

TEST(JackpotCap, LimitsTheBankToTwoThousandMillion) {
  struct Case {
    int32_t amount, bank, paid;
  } cases[] = {
      {500, 0, 574},
      {500, 1999999800, 200},
      {500, 2000000000 - 574, 574},  // exactly at the cap: no limiting
      {500, 2000000000 - 573, 573},
      {500, 2000000100, -100},
      {500, INT32_MAX, 2000000000 - INT32_MAX},  // no 32-bit wrap past the cap
      {0, 2000000000, 0},
      {INT32_MAX, -1000000000, INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jackpot_for(c.amount, c.bank), c.paid) << c.amount << " " << c.bank;
  }
  EXPECT_EQ(jackpot_cap, 2000000000);
}

class Jackpot : public DoorTest {};

TEST_F(Jackpot, ScreenNoteAndNewsAtLevelOne) {
  door.news_enabled = 1;
  start(" ");
  award_jackpot(500);
  const std::string out = output();
  EXPECT_NE(out.find("\n\r                Rex hit the jackpot for 574 bones!\n\r\n\r---:"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("(PAW A KEY!)"), std::string::npos);

  const std::string note = note_file();
  ASSERT_EQ(note.size(), kNoteSize);
  EXPECT_EQ(field(note, kNoteCode1, 16), "`b574");
  EXPECT_EQ(field(note, kNoteCode2, 16), "0");
  EXPECT_EQ(field(note, kNoteCode3, 16), "0");
  EXPECT_EQ(field(note, kNoteHeading, 165),
            "Rustwag's BARKADEMY`%: NEWS FLASH!" + std::string(kNoteSeparator));
  EXPECT_EQ(field(note, kNoteBody, 500), "`9`%Rex`! hit the jackpot for `@574 `%bones! `n");
  EXPECT_EQ(dir.read("DOG.NWS"),
            "`!`9`%Rex`! hit the jackpot`0 in `$Rustwag's BARKADEMY`!!\r\n"
            "                            `@---`$:`@---`$:`@---`$\r\n");
  EXPECT_TRUE(door.news_flash_given);
}

TEST_F(Jackpot, LaterHeadingAndBankNearTheCap) {
  door.news_flash_given = true;
  info.bank = "2000000100";
  write_info();
  start(" ");
  award_jackpot(500);
  const std::string note = note_file();
  EXPECT_EQ(field(note, kNoteCode1, 16), "`b-100");
  EXPECT_EQ(field(note, kNoteHeading, 165), "``" + std::string(kNoteSeparator));
  EXPECT_NE(output().find("Rex hit the jackpot for -100 bones!"), std::string::npos);
}

TEST_F(Jackpot, NoNewsUnlessEnabledIsOne) {
  for (int16_t enabled : {0, 2, -1}) {
    door.news_enabled = enabled;
    start(" ");
    award_jackpot(500);
    EXPECT_FALSE(dir.exists("DOG.NWS")) << enabled;
  }
  EXPECT_EQ(note_file().size(), 3 * kNoteSize);
}

TEST_F(Jackpot, ScreenComesBeforeTheNote) {
  // A directory where the notes file should be makes the note fail with its
  // message, which shows where in the output the note was written.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("NOTE.7")));
  door.news_enabled = 1;
  start(" ");
  award_jackpot(500);
  const std::string out = output();
  const std::size_t shown = out.find("bones!"), key = out.find("(PAW A KEY!)"),
                    failed = out.find("Can't open file: " + dir.path() + "NOTE.7.");
  ASSERT_NE(failed, std::string::npos) << out;
  EXPECT_LT(shown, key);
  EXPECT_LT(key, failed);
  // A jackpot that was not paid is not announced either.
  EXPECT_NE(out.find(kNoteNotRecorded, failed), std::string::npos);
  EXPECT_FALSE(dir.exists("DOG.NWS"));
}

TEST_F(Jackpot, UnreadableInfoFilePaysNothingButAnnounces) {
  door.host_dir = dir.path() + "gone/";
  ASSERT_TRUE(std::filesystem::create_directory(door.host_dir));
  start(" ");
  award_jackpot(0);
  EXPECT_NE(output().find("0 hit the jackpot for 0 bones!"), std::string::npos);
  EXPECT_EQ(field(dir.read("gone/NOTE.0"), kNoteCode1, 16), "`b0");
}

}  // namespace
