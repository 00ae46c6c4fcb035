// Tests of the start-up: the node argument and the gates.
#include "door/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "common/text.h"
#include "kit/kit.h"
#include "tests/support/door_fixture.h"

// Runs tables of inputs through three steps of the start-up: picking the node word from the
// command line, working out the program's directory, and passing the gates to the front room. The
// first two compare returned values. The gate test runs on the DoorTest fixture and judges by the
// text put out and by whether the daily record exists on disk.
TEST(NodeArgument, WordsAndTheNodeTheyGive) {
  struct Case {
    std::vector<const char*> words;
    bool found;
    const char* text;
    // 70000 does not fit in 16 bits, so 70000 - 65536 = 4464 is expected.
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
    // Compared before trim_line_end() changes the text in place, so " 7  " must still have its
    // blanks here.
    EXPECT_EQ(text, c.text) << shown;
    trim_line_end(text);
    EXPECT_EQ(decimal_to_int(text), c.node) << shown;
  }
}

TEST(ProgramDir, RelativePathsAreTakenAgainstTheStartingDirectory) {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  std::string cwd = buf;
  // In the root directory getcwd() already gives "/", and a second slash would spoil the expected
  // paths.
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
  // Leading "./" steps vanish, but "../" stays in the result unresolved.
  for (const auto& c : cases) EXPECT_EQ(program_dir_from(c.path), c.dir) << c.path;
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
    // A record left by a passing case would use up the next one's turn and make the exists() check
    // below true for a stopped player.
    std::remove(door.daily_record_path.c_str());
    info.level = c.level;
    write_info();
    start(" r");
    // Set after start(), so that the gates see this case's bones.
    door.bones_in_paw = c.bones;
    pass_gates();
    EXPECT_NE(output().find(c.shown), std::string::npos) << c.level << " " << c.bones;
    EXPECT_EQ(dir.exists("KELPO.DAT"), c.turn_used) << c.level << " " << c.bones;
  }
  // The turn of the day is used up: notice 3.
  start(" ");
  // Relies on the last case above having passed: its record is still there, so that case must stay
  // one that uses a turn.
  pass_gates();
  EXPECT_NE(output().find("Maximum turns for today! Call back again tomorrow!"), std::string::npos);
  EXPECT_EQ(output().find("School is open!"), std::string::npos);
}
