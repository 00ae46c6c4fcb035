// Tests of the door's settings reader and the host info readers.
#include "door/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "door/info.h"
#include "door/state.h"
#include "platform/shared_open.h"
#include "tests/support/temp_dir.h"

namespace {

// One temporary folder serves as both program and host folder, so KELPO.CFG and the INFO files lie
// side by side.
struct DoorFiles : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    // The reset comes first, as it would undo the folders set below it.
    reset_door_state();
    door.program_dir = dir.path();
    door.host_dir = dir.path();
    shared_set_node(0);
  }
  // Puts the shared node back to 0 so that no setting leaks into later tests.
  void TearDown() override { shared_set_node(0); }
};

}  // namespace

TEST_F(DoorFiles, SettingsLinesAndTheirFallBacks) {
  // Turns outside 1 to 4 fall back to 1, and a word counts as out of range. The news flag has no
  // such limit: 2 stays 2, "Yes" gives 0, and a missing line gives 1.
  struct Case {
    const char* name;
    std::string file;
    bool result;
    std::string host;
    int16_t turns, news;
  } cases[] = {
      {"full", "/srv/dog/\r\n2\r\n1\r\n", true, "/srv/dog/", 2, 1},
      {"only line 1", "/srv/dog/\r\n", true, "/srv/dog/", 1, 1},
      {"turns 0", "/d/\r\n0\r\n0\r\n", true, "/d/", 1, 0},
      {"turns 5", "/d/\r\n5\r\n2\r\n", true, "/d/", 1, 2},
      {"turns -3", "/d/\r\n-3\r\nYes\r\n", true, "/d/", 1, 0},
      {"turns word", "/d/\r\nthree\r\n1\r\n", true, "/d/", 1, 1},
      {"turns with blanks", "/d/\r\n   3 turns\r\n1\r\n", true, "/d/", 3, 1},
      {"LF only", "/d/\n4\n0\n", true, "/d/", 4, 0},
      {"no trailing separator", "C:\\DOGWORLD\r\n1\r\n", true, "C:\\DOGWORLD", 1, 1},
      {"empty", "", false, "", 1, 1},
  };
  for (auto& c : cases) {
    // Needed for each case because a failed read leaves the fields alone: the "empty" row expects
    // the reset values, not those of the row before.
    reset_door_state();
    door.program_dir = dir.path();
    dir.write("KELPO.CFG", c.file);
    EXPECT_EQ(read_settings(), c.result) << c.name;
    EXPECT_EQ(door.host_dir, c.host) << c.name;
    EXPECT_EQ(door.turns_per_day, c.turns) << c.name;
    EXPECT_EQ(door.news_enabled, c.news) << c.name;
  }
}

TEST_F(DoorFiles, LongFirstLineIsRefusedRatherThanCut) {
  // A host folder longer than the 125 characters a read takes would be cut,
  // and its rest read as line 2: the settings are refused instead.
  const std::string before = door.host_dir;
  dir.write("KELPO.CFG", std::string(125, 'a') + "7/\r\n3\r\n1\r\n");
  EXPECT_FALSE(read_settings());
  EXPECT_EQ(door.host_dir, before);
  // A folder of exactly 125 characters is whole; its line end is what the
  // next read takes, so the file's own line 2 becomes the news flag.
  dir.write("KELPO.CFG", std::string(125, 'a') + "\r\n3\r\n1\r\n");
  EXPECT_TRUE(read_settings());
  EXPECT_EQ(door.host_dir, std::string(125, 'a'));
  EXPECT_EQ(door.turns_per_day, 1);
  EXPECT_EQ(door.news_enabled, 3);
}

// KELPO.CFG as Notepad saves it: UTF-8 with a byte-order mark, which is no
// part of the host folder.
TEST_F(DoorFiles, SettingsSavedWithAByteOrderMark) {
  dir.write("KELPO.CFG", "\xEF\xBB\xBF/srv/dog/\r\n2\r\n0\r\n");
  EXPECT_TRUE(read_settings());
  EXPECT_EQ(door.host_dir, "/srv/dog/");
  EXPECT_EQ(door.turns_per_day, 2);
  EXPECT_EQ(door.news_enabled, 0);
}

TEST_F(DoorFiles, MissingSettingsFail) {
  // The fresh folder holds no KELPO.CFG, so the open itself fails.
  EXPECT_FALSE(read_settings());
}

TEST_F(DoorFiles, InfoReaders) {
  std::string info;
  const char* lines[] = {"12abc", "3", " -7", "Rex the `9Dog", "Demo User   ", "70000", "letters",
                         "40000", "x", "ten"};
  for (const char* l : lines) info += std::string(l) + "\r\n";
  dir.write("INFO.0", info);
  EXPECT_EQ(read_info_long(1), 12);
  EXPECT_EQ(level_times(500), 1500);
  EXPECT_EQ(read_info_int(3), -7);
  EXPECT_EQ(read_info_text(4), "Rex the `9Dog");
  EXPECT_EQ(read_info_text(5), "Demo User");
  // Only 16 bits are kept: 70000 - 65536 = 4464, while read_info_long gives the full value of the
  // same line.
  EXPECT_EQ(read_info_int(6), 4464);
  EXPECT_EQ(read_info_long(6), 70000);
  EXPECT_EQ(read_info_long(7), 0);
  EXPECT_EQ(read_info_text(22), "ten");  // past the end: the last line
}

TEST_F(DoorFiles, LongInfoLinesCountAsSeveral) {
  // 38 characters are one line; 39 and more are read in parts of 39.
  dir.write("INFO.0", std::string(38, 'a') + "\r\n" + std::string(40, 'b') + "\r\nlast\r\n");
  EXPECT_EQ(read_info_text(1), std::string(38, 'a'));
  EXPECT_EQ(read_info_text(2), std::string(39, 'b'));
  EXPECT_EQ(read_info_text(3), "b");
  EXPECT_EQ(read_info_text(4), "last");
}

TEST_F(DoorFiles, MissingInfoReadsAsZero) {
  // A missing file reads as the text "0", which is why the number readers give 0 too.
  EXPECT_EQ(read_info_text(4), "0");
  EXPECT_EQ(read_info_long(7), 0);
  EXPECT_EQ(read_info_int(2), 0);
  EXPECT_EQ(level_times(500), 0);
  dir.write("INFO.0", "");
  EXPECT_EQ(read_info_text(4), "");  // an empty file gives an empty text
}

TEST_F(DoorFiles, InfoFileNameUsesTheNodeAndAPathThatDoesNotFitIsMissing) {
  shared_set_node(7);
  dir.write("INFO.7", "5\r\n");
  EXPECT_EQ(read_info_long(1), 5);
  door.host_dir = dir.path() + std::string(130, 'x') + "/";
  EXPECT_EQ(read_info_text(1), "0");
}

TEST_F(DoorFiles, LevelTimesKeepsTheLow32Bits) {
  dir.write("INFO.0", "1\r\n5000000\r\n");
  EXPECT_EQ(level_times(500), static_cast<int32_t>(static_cast<uint32_t>(2500000000u)));
}
