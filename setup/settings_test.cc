// Tests of loading and writing KELPO.CFG: defaults for missing lines, numbers
// as they stand, the exact bytes written and write failures.
#include "setup/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/setup_fixture.h"

namespace {

class Settings : public SetupTest {
 protected:
  void load_from(const std::string& bytes) {
    write_bytes(prog / "KELPO.CFG", bytes);
    run_state.host_dir.clear();
    run_state.turns_per_day = 0;
    run_state.news_enabled = 0;
    load_settings();
  }
};

TEST_F(Settings, LoadsWhatTheFileHoldsOrTheDefaults) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string dir;
    int16_t turns, news;
  };
  const std::string d(default_host_dir);
  const std::string dir_125 = "/" + std::string(123, 'x') + "/";
  const std::string long_dir = "/" + std::string(125, 'x') + "/";  // 127 characters
  const std::vector<Case> cases = {
      {"three lines", "/games/dog/\r\n3\r\n0\r\n", "/games/dog/", 3, 0},
      {"unix line ends", "/games/dog/\n2\n1\n", "/games/dog/", 2, 1},
      {"no line end at the end", "C:\\DOG\\\r\n4\r\n0", "C:\\DOG\\", 4, 0},
      {"empty file", "", d, 1, 1},
      {"line 1 only", "/g/\r\n", "/g/", 1, 1},
      {"no line 3", "/g/\r\n2\r\n", "/g/", 2, 1},
      {"blank line 1", "   \r\n2\r\n0\r\n", d, 2, 0},
      {"turns taken as they stand", "/g/\r\n7\r\n5\r\n", "/g/", 7, 5},
      {"negative turns", "/g/\r\n-3\r\n1\r\n", "/g/", -3, 1},
      {"a word is 0", "/g/\r\nfour\r\nYes\r\n", "/g/", 0, 0},
      {"blanks before the digits", "/g/\r\n  2\r\n 1\r\n", "/g/", 2, 1},
      {"16 bits kept", "/g/\r\n65537\r\n1\r\n", "/g/", 1, 1},
      {"trailing blanks trimmed", "/g/  \r\n2\r\n1\r\n", "/g/", 2, 1},
      // A first line longer than one read: its rest is taken as line 2.
      {"line 1 of 125 characters", dir_125 + "\r\n3\r\n0\r\n", dir_125, 3, 0},
      {"long line 1", long_dir + "\r\n3\r\n0\r\n", long_dir.substr(0, 126), 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load_from(c.bytes);
    EXPECT_EQ(run_state.host_dir, c.dir);
    EXPECT_EQ(run_state.turns_per_day, c.turns);
    EXPECT_EQ(run_state.news_enabled, c.news);
  }
}

TEST_F(Settings, MissingFileGivesDefaults) {
  run_state.host_dir.clear();
  load_settings();
  EXPECT_EQ(run_state.host_dir, default_host_dir);
  EXPECT_EQ(run_state.turns_per_day, 1);
  EXPECT_EQ(run_state.news_enabled, 1);
}

TEST_F(Settings, WritesThreeDosLines) {
  write_bytes(prog / "KELPO.CFG", "something much longer than the new file\r\n9\r\n9\r\n9\r\n");
  EXPECT_TRUE(write_settings("/games/dog/", 2, 1));
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "/games/dog/\r\n2\r\n1\r\n");
  EXPECT_TRUE(write_settings("C:\\DOGWORLD\\", -3, 0));
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "C:\\DOGWORLD\\\r\n-3\r\n0\r\n");
}

TEST_F(Settings, WriteThenLoadGivesTheSameSettings) {
  ASSERT_TRUE(write_settings("/srv/dog world/", 4, 0));
  run_state.host_dir.clear();
  load_settings();
  EXPECT_EQ(run_state.host_dir, "/srv/dog world/");
  EXPECT_EQ(run_state.turns_per_day, 4);
  EXPECT_EQ(run_state.news_enabled, 0);
}

TEST_F(Settings, WriteFailsWhenTheFileCannotBeMadeOrFilled) {
  run_state.program_dir = (root / "no such dir").string() + "/";
  EXPECT_FALSE(write_settings("/g/", 1, 1));

  run_state.program_dir = prog.string() + "/";
  write_bytes(prog / "KELPO.CFG", "/old/\r\n3\r\n0\r\n");
  set_disk_full_after(5);  // the disk fills up half-way
  EXPECT_FALSE(write_settings("/games/dog/", 1, 1));
  set_disk_full_after(-1);
  // The door is not left a cut-off file, and no temporary file stays behind.
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "/old/\r\n3\r\n0\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prog), {}), 1);
}

// Another run's KELPO.$$$ (another sysop saving at the same moment) is that
// run's own while it lasts: the save waits for it (on a fake clock here, which
// runs the whole wait at once), never writes KELPO.CFG in place meanwhile and
// never removes the other's file, and fails at the end of the wait.
TEST_F(Settings, AnotherRunsTemporaryFileIsWaitedForAndTheSaveFails) {
  const std::string old = "/old/\r\n3\r\n0\r\n";
  write_bytes(prog / "KELPO.CFG", old);
  FileReplace other;
  ReplaceOptions options;
  const std::string temp = (prog / "KELPO.$$$").string();
  options.temp_path = temp;
  ASSERT_TRUE(begin_replace(other, (prog / "KELPO.CFG").string(), options).ok());
  ASSERT_TRUE(replace_write(other, "the other run's").ok());
  FakeClock clock;
  {
    ScopedClock use(clock);
    EXPECT_FALSE(write_settings("/games/dog/", 2, 1));
  }
  EXPECT_GT(clock.sleeps, 0);
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), old);
  EXPECT_EQ(read_bytes(prog / "KELPO.$$$"), "the other run's");
  // Once the other run has saved, this one saves over it.
  ASSERT_TRUE(finish_replace(other).ok());
  EXPECT_TRUE(write_settings("/games/dog/", 2, 1));
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "/games/dog/\r\n2\r\n1\r\n");
}

// Whatever call of the save fails, KELPO.CFG is the old file or the new one
// whole, the save is reported done only when it is the new one, and no
// temporary file is left.
TEST_F(Settings, EveryFaultLeavesTheOldFileOrTheNewOne) {
  const std::string old = "/old/\r\n3\r\n0\r\n", added = "/games/dog/\r\n2\r\n1\r\n";
  sweep_file_faults([&] { write_bytes(prog / "KELPO.CFG", old); },
                    [&] { return write_settings("/games/dog/", 2, 1); },
                    [&](bool reported) {
                      EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), reported ? added : old);
                      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prog), {}), 1);
                    });
}

// A KELPO.CFG that the sysop made read-only is kept as it is, though the
// folder would let a new file be renamed over it; without any write bit it is
// read-only for root too.
TEST_F(Settings, AReadOnlyFileIsKeptAndTheWriteFails) {
  for (const auto mode : {0444, 0400, 0440, 0}) {
    SCOPED_TRACE(mode);
    write_bytes(prog / "KELPO.CFG", "/old/\r\n3\r\n0\r\n");
    std::filesystem::permissions(prog / "KELPO.CFG", std::filesystem::perms(mode));
    EXPECT_FALSE(write_settings("/g/", 2, 1));
    std::filesystem::permissions(prog / "KELPO.CFG", std::filesystem::perms(0644));
    EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "/old/\r\n3\r\n0\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prog), {}), 1);
  }
}

TEST_F(Settings, RewriteKeepsTheFilesPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: permission bits";
#endif
  write_bytes(prog / "KELPO.CFG", "/old/\r\n3\r\n0\r\n");
  std::filesystem::permissions(prog / "KELPO.CFG", std::filesystem::perms(0640));
  ASSERT_TRUE(write_settings("/g/", 2, 1));
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "/g/\r\n2\r\n1\r\n");
  EXPECT_EQ(std::filesystem::status(prog / "KELPO.CFG").permissions(),
            std::filesystem::perms(0640));

  // Where no new file can be made beside it, the file is written in place.
  std::filesystem::create_directory(prog / "KELPO.$$$");
  ASSERT_TRUE(write_settings("/h/", 3, 0));
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "/h/\r\n3\r\n0\r\n");
}

}  // namespace
