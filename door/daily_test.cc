// Tests of the daily play record: its bytes, the day rule and the turn count.
#include "door/daily.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "door/state.h"
#include "kit/kit.h"
#include "platform/clock.h"
#include "platform/file_calls.h"
#include "platform/shared_open.h"
#include "platform/stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/temp_dir.h"

namespace {

struct Daily : ::testing::Test {
  TempDir dir;
  FakeClock clock;
  ScopedClock use_clock{clock};
  void SetUp() override {
    reset_door_state();
    shared_set_node(0);
    door.program_dir = dir.path();
    door.daily_record_path = dir.file("KELPO.DAT");
    kit_control.user_name = "Demo User";
  }
  void TearDown() override { set_disk_full_after(-1); }
  std::string record(const std::string& name, int16_t day, int16_t turns) {
    DailyRecord r{name, day, turns};
    auto b = encode_daily_record(r);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }
};

}  // namespace

TEST_F(Daily, RecordBytes) {
  std::string r = record("Demo User", 22, 3);
  ASSERT_EQ(r.size(), 41u);
  EXPECT_EQ(r.substr(0, 9), "Demo User");
  EXPECT_EQ(r.substr(9, 28), std::string(28, '\0'));
  EXPECT_EQ(r[37], 22);  // day, little-endian
  EXPECT_EQ(r[38], 0);
  EXPECT_EQ(r[39], 3);  // turns
  EXPECT_EQ(r[40], 0);
  // A 36-character name keeps byte 36 NUL; a longer one is cut to 36.
  std::string longer = record(std::string(40, 'n'), 1, 1);
  EXPECT_EQ(longer.substr(0, 36), std::string(36, 'n'));
  EXPECT_EQ(longer[36], '\0');
}

TEST_F(Daily, TurnsPerDayTwoLetsInTwice) {
  door.turns_per_day = 2;
  EXPECT_TRUE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Demo User", 15, 1));
  EXPECT_TRUE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Demo User", 15, 2));
  EXPECT_FALSE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Demo User", 15, 2));
}

TEST_F(Daily, ANewDayEmptiesTheFile) {
  dir.write("KELPO.DAT", record("Someone", 14, 4) + record("Demo User", 14, 4));
  EXPECT_TRUE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Demo User", 15, 1));
}

TEST_F(Daily, NamesCompareWithoutCaseAndKeepTheFirstForm) {
  door.turns_per_day = 3;
  dir.write("KELPO.DAT", record("Other", 15, 1) + record("DEMO user", 15, 1));
  EXPECT_TRUE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Other", 15, 1) + record("DEMO user", 15, 2));
}

TEST_F(Daily, NewPlayerOfTheDayIsAppended) {
  dir.write("KELPO.DAT", record("Other", 15, 1));
  EXPECT_TRUE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Other", 15, 1) + record("Demo User", 15, 1));
}

TEST_F(Daily, EmptyFileIsStartedAnew) {
  dir.write("KELPO.DAT", "");
  EXPECT_TRUE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Demo User", 15, 1));
}

// A torn tail (a crash in the middle of a write, a partial copy) is no record:
// it never matches, a new record goes over it onto the grid, and there it is
// found again, so the player's turns are counted as in a whole file.
TEST_F(Daily, TornTailsKeepTheFileOnItsGrid) {
  door.turns_per_day = 1;
  const std::string other = record("Other", 15, 1), mine = record("Demo User", 15, 1);
  for (std::size_t torn = 1; torn < kDailyRecordSize; ++torn) {
    SCOPED_TRACE(torn);
    // The tail is the start of a record that would match, had it been whole.
    dir.write("KELPO.DAT", other + mine.substr(0, torn));
    EXPECT_TRUE(check_daily_turns());
    EXPECT_EQ(dir.read("KELPO.DAT"), other + mine);
    EXPECT_FALSE(check_daily_turns());
    EXPECT_EQ(dir.read("KELPO.DAT"), other + mine);
    // A file torn before its first record ended holds no day's play.
    dir.write("KELPO.DAT", mine.substr(0, torn));
    EXPECT_TRUE(check_daily_turns());
    EXPECT_EQ(dir.read("KELPO.DAT"), mine);
    EXPECT_FALSE(check_daily_turns());
  }
}

// However many players the day has had, the player's record is found: a file
// of a million records (the ones between sparse, with empty names) turns the
// player away as a file of ten does, and a new player goes after the last one.
TEST_F(Daily, TheCheckIsRightAtAnySize) {
  door.turns_per_day = 2;
  for (int64_t count : {10, 1'000'000}) {
    SCOPED_TRACE(count);
    const auto path = dir.file("KELPO.DAT");
    dir.write("KELPO.DAT", record("Other", 15, 1));
    std::filesystem::resize_file(path, (count - 1) * kDailyRecordSize);
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << record("DEMO USER", 15, 2);
    }
    const auto size = std::filesystem::file_size(path);
    EXPECT_FALSE(check_daily_turns());
    EXPECT_EQ(std::filesystem::file_size(path), size);

    kit_control.user_name = "Newcomer";
    EXPECT_TRUE(check_daily_turns());
    EXPECT_TRUE(check_daily_turns());
    EXPECT_FALSE(check_daily_turns());
    EXPECT_EQ(std::filesystem::file_size(path), size + kDailyRecordSize);
    kit_control.user_name = "Demo User";
  }
}

TEST_F(Daily, SameDayOfAnotherMonthCountsOn) {
  // Only the day of the month is kept: the old file is still current.
  door.turns_per_day = 1;
  dir.write("KELPO.DAT", record("Demo User", 15, 1));
  EXPECT_FALSE(check_daily_turns());
}

TEST_F(Daily, ShortWriteLeavesNoTornRecord) {
  door.turns_per_day = 2;
  // A new day whose first record cannot be written whole: the file is left
  // empty, not holding part of a record, and the player is still let in.
  dir.write("KELPO.DAT", record("Other", 14, 1));
  for (long budget : {0L, 20L, 39L, 40L}) {
    set_disk_full_after(budget);
    EXPECT_TRUE(check_daily_turns()) << budget;
    set_disk_full_after(-1);
    EXPECT_EQ(dir.read("KELPO.DAT"), "") << budget;
  }
  // A new player of the day: the file stays as it was.
  dir.write("KELPO.DAT", record("Other", 15, 1));
  set_disk_full_after(30);
  EXPECT_TRUE(check_daily_turns());
  set_disk_full_after(-1);
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Other", 15, 1));
  // Later runs stay in step and are counted.
  EXPECT_TRUE(check_daily_turns());
  EXPECT_TRUE(check_daily_turns());
  EXPECT_FALSE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Other", 15, 1) + record("Demo User", 15, 2));
}

TEST_F(Daily, NamesAgreeingInTheirFirst36CharactersShareARecord) {
  door.turns_per_day = 2;
  kit_control.user_name = std::string(36, 'n') + "A";
  EXPECT_TRUE(check_daily_turns());
  kit_control.user_name = std::string(36, 'N') + "B";
  EXPECT_TRUE(check_daily_turns());
  EXPECT_FALSE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record(std::string(36, 'n'), 15, 2));
}

TEST_F(Daily, AFailedCountWriteStillLetsThePlayerIn) {
  // However far the write of the counted turn gets, the player goes on and
  // the stored record keeps its name and day.
  door.turns_per_day = 3;
  const std::string other = record("Other", 15, 1);
  for (long budget : {0L, 20L, 39L}) {
    dir.write("KELPO.DAT", other + record("DEMO user", 15, 1));
    set_disk_full_after(budget);
    EXPECT_TRUE(check_daily_turns()) << budget;
    set_disk_full_after(-1);
    EXPECT_EQ(dir.read("KELPO.DAT"), other + record("DEMO user", 15, 1)) << budget;
  }
}

// Whatever call of the check fails, KELPO.DAT holds whole records: as before,
// started anew, with the player added, or with the player's count raised.
TEST_F(Daily, EveryFaultLeavesWholeRecords) {
  const int16_t today = static_cast<int16_t>(clock.day_of_month());
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"new day", record("Other", today == 1 ? 2 : 1, 1), record("Demo User", today, 1)},
      {"new player", record("Other", today, 1),
       record("Other", today, 1) + record("Demo User", today, 1)},
      {"count raised", record("Other", today, 1) + record("DEMO USER", today, 1),
       record("Other", today, 1) + record("DEMO USER", today, 2)},
  };
  door.turns_per_day = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sweep_file_faults([&] { dir.write("KELPO.DAT", c.before); },
                      [&] {
                        check_daily_turns();
                        return true;  // a turn is let in also when it cannot be counted
                      },
                      [&](bool) {
                        const std::string now = dir.read("KELPO.DAT");
                        // A new day may also leave the file emptied, its
                        // records being of no day that counts.
                        const bool emptied = now.empty() && c.before.size() == 41 &&
                                             c.after == record("Demo User", today, 1);
                        EXPECT_TRUE(now == c.before || now == c.after || emptied) << now.size();
                      });
  }
}

// Which first-record days hold the current day's play, by this node's date:
// today's and tomorrow's count on (tomorrow after a month's last day being the
// 1st), every other day empties the file.
TEST_F(Daily, TodayAndTomorrowAreCurrentEveryOtherDayIsOver) {
  struct Case {
    int today, month_days;
    int16_t file_day;
    bool current;
  } cases[] = {
      {15, 30, 15, true}, {15, 30, 16, true},  {15, 30, 14, false}, {15, 30, 17, false},
      {30, 30, 1, true},  {30, 30, 31, false}, {31, 31, 1, true},   {31, 31, 32, false},
      {28, 28, 1, true},  {28, 28, 29, false}, {28, 29, 29, true},  {28, 29, 1, false},
      {29, 29, 1, true},  {1, 31, 2, true},    {1, 31, 31, false},  {1, 30, 0, false},
  };
  door.turns_per_day = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.today) + "/" + std::to_string(c.month_days) + " file " +
                 std::to_string(c.file_day));
    clock.day = c.today;
    clock.month_days = c.month_days;
    // The player has used the turn in that file: turned away while it counts.
    const std::string used = record("Other", c.file_day, 1) + record("Demo User", c.file_day, 1);
    dir.write("KELPO.DAT", used);
    EXPECT_EQ(check_daily_turns(), !c.current);
    const int16_t today = static_cast<int16_t>(c.today);
    EXPECT_EQ(dir.read("KELPO.DAT"), c.current ? used : record("Demo User", today, 1));
  }
}

// A node behind adds a new player to tomorrow's file with the file's day, and
// counts a known player's turns there, so that the file stays of one day.
TEST_F(Daily, ANodeBehindCountsInTomorrowsFile) {
  door.turns_per_day = 2;
  clock.day = 30;
  clock.month_days = 30;
  dir.write("KELPO.DAT", record("Other", 1, 1));
  EXPECT_TRUE(check_daily_turns());
  EXPECT_TRUE(check_daily_turns());
  EXPECT_FALSE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Other", 1, 1) + record("Demo User", 1, 2));
  // Its own midnight reached, the file is today's and the player's turns stay used.
  clock.day = 1;
  clock.month_days = 31;
  EXPECT_FALSE(check_daily_turns());
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Other", 1, 1) + record("Demo User", 1, 2));
}

// Two nodes on one folder whose dates differ by a day, taking turns with one
// player and one turn a day: the player gets in once on each node's date, not
// at every change of node. On one date the file is as one node makes it.
TEST_F(Daily, NodesWhoseDatesDifferNeverEmptyEachOthersDay) {
  door.turns_per_day = 1;
  struct Node {
    int day, month_days;
  };
  const Node behind{31, 31}, ahead{1, 28};
  auto visit = [&](const Node& n) {
    clock.day = n.day;
    clock.month_days = n.month_days;
    return check_daily_turns();
  };
  EXPECT_TRUE(visit(behind));  // the 31st's turn
  EXPECT_TRUE(visit(ahead));   // the 1st's turn: a new day there
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(visit(behind)) << i;
    EXPECT_FALSE(visit(ahead)) << i;
  }
  EXPECT_EQ(dir.read("KELPO.DAT"), record("Demo User", 1, 1));
}

// A file of tomorrow counts on only while it is recent: one written by a node
// a day ahead is at most a day old, while one of an earlier month whose day
// happens to be tomorrow's has lain for weeks and is over, as any old day is.
TEST_F(Daily, AnOldFileOfTomorrowsDayIsOver) {
  door.turns_per_day = 1;
  const std::string used = record("Demo User", 16, 1);
  struct Case {
    int64_t age;  // seconds before the clock's now that the file was written
    bool current;
  } cases[] = {
      {-3600, true}, {60, true}, {25 * 3600, true}, {3 * 86400, false}, {27 * 86400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    dir.write("KELPO.DAT", used);
    const auto written = std::chrono::sys_seconds(std::chrono::seconds(clock.seconds() - c.age));
    std::filesystem::last_write_time(dir.file("KELPO.DAT"),
                                     std::chrono::file_clock::from_sys(written));
    EXPECT_EQ(check_daily_turns(), !c.current);
    EXPECT_EQ(dir.read("KELPO.DAT"), c.current ? used : record("Demo User", 15, 1));
  }
  // Today's file counts on at any age, as it always has.
  dir.write("KELPO.DAT", record("Demo User", 15, 1));
  const auto long_ago =
      std::chrono::sys_seconds(std::chrono::seconds(clock.seconds() - 40 * 86400));
  std::filesystem::last_write_time(dir.file("KELPO.DAT"),
                                   std::chrono::file_clock::from_sys(long_ago));
  EXPECT_FALSE(check_daily_turns());
}
