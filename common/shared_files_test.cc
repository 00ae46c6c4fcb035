// Tests of KELPO.CFG's codec.
#include "common/shared_files.h"

#include <gtest/gtest.h>

namespace {

// Stands for a text stream: gives the lines one by one, each cut to the limit.
struct Lines {
  std::vector<std::string> lines;
  std::size_t next = 0;
  // One entry per call, so its size tells how often the reader was asked and its values with which
  // limit.
  std::vector<std::size_t> limits_asked;
  bool read_line(std::string& out, std::size_t max_chars) {
    // Noted before the check for the end, so that a call finding no line left is counted too.
    limits_asked.push_back(max_chars);
    if (next == lines.size()) return false;
    // What lies past the limit is dropped; the next call goes on with the next element.
    out = lines[next++].substr(0, max_chars);
    return true;
  }
};

// The number cases show the conversion at work: " 2x" skips the blank and stops at the x, giving
// 2, and 70000 keeps its low 16 bits, 70000 - 65536 = 4464. A blank directory line still sets
// has_dir, unlike an empty file.
TEST(KelpoCfg, DecodesEachLineAndDefaultsTheMissingOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool has_dir;
    std::string dir;
    int16_t turns, news;
  } cases[] = {
      {"empty file", {}, false, "", 1, 1},
      {"directory only", {"/g/dog/  \n"}, true, "/g/dog/", 1, 1},
      {"no news line", {"/g/\n", "3\n"}, true, "/g/", 3, 1},
      {"all three", {"/g/\n", " 2x\n", "0\n"}, true, "/g/", 2, 0},
      {"numbers as they stand", {"/g/\n", "70000\n", "-4\n"}, true, "/g/", 4464, -4},
      {"blank directory line", {"\n", "2\n", "1\n"}, true, "", 2, 1},
      {"a fourth line is not read", {"/g/\n", "2\n", "0\n", "9\n"}, true, "/g/", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KelpoCfg cfg = decode_kelpo_cfg(c.lines);
    EXPECT_EQ(cfg.has_dir, c.has_dir);
    EXPECT_EQ(cfg.host_dir, c.dir);
    EXPECT_EQ(cfg.turns_per_day, c.turns);
    EXPECT_EQ(cfg.news_enabled, c.news);
  }
}

TEST(KelpoCfg, ReadsAtMostThreeLinesWithTheGivenLimit) {
  Lines in;
  in.lines = {"/a/\n", "2\n", "0\n", "extra\n"};
  const KelpoCfg cfg = read_kelpo_cfg(in, kSetupCfgLineChars);
  EXPECT_EQ(cfg.host_dir, "/a/");
  EXPECT_EQ(in.next, 3u);
  // Exactly three calls: a fourth, even one whose line was thrown away, would make this list
  // longer.
  EXPECT_EQ(in.limits_asked, std::vector<std::size_t>(3, kSetupCfgLineChars));
  EXPECT_EQ(kDoorCfgLineChars + 1, kSetupCfgLineChars);
}

TEST(KelpoCfg, EncodesThreeLines) {
  EXPECT_EQ(encode_kelpo_cfg("/games/dog/", 4, 0), "/games/dog/\n4\n0\n");
  const KelpoCfg back = decode_kelpo_cfg({"/games/dog/\n", "4\n", "0\n"});
  EXPECT_EQ(back.host_dir, "/games/dog/");
  EXPECT_EQ(back.turns_per_day, 4);
  EXPECT_EQ(back.news_enabled, 0);
}

}  // namespace
