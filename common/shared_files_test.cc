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

// Stands for a text stream over bytes: CR LF becomes "\n", as a text read.
struct Bytes {
  std::string text;
  std::size_t pos = 0;
  bool read_line(std::string& out, std::size_t max_chars) {
    if (pos >= text.size()) return false;
    std::string line;
    while (line.size() < max_chars && pos < text.size()) {
      char c = text[pos++];
      if (c == '\r' && pos < text.size() && text[pos] == '\n') c = text[pos++];
      line.push_back(c);
      if (c == '\n') break;
    }
    out = line;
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

// A KELPO.CFG saved by Notepad: UTF-8, perhaps with a byte-order mark, which
// is no part of the folder and takes no room from its line.
TEST(KelpoCfg, AByteOrderMarkIsDroppedAndTheFormJudged) {
  // A folder that fills the line exactly still fits behind the mark.
  Bytes in{"\xEF\xBB\xBF" + std::string(kDoorCfgLineChars, 'd') + "\r\n3\r\n0\r\n"};
  const KelpoCfg whole = read_kelpo_cfg(in, kDoorCfgLineChars);
  EXPECT_EQ(whole.host_dir, std::string(kDoorCfgLineChars, 'd'));
  EXPECT_FALSE(whole.dir_cut);
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string dir;
    FileTextForm form;
  } cases[] = {
      {"UTF-8 with a mark",
       {"\xEF\xBB\xBF/g/n\xC3\xB6"
        "de/\n",
        "2\n"},
       "/g/n\xC3\xB6"
       "de/",
       FileTextForm::utf8},
      {"UTF-8 without one",
       {"/g/n\xC3\xB6"
        "de/\n"},
       "/g/n\xC3\xB6"
       "de/",
       FileTextForm::utf8},
      {"the code page",
       {"/g/n\xF6"
        "de/\n",
        "2\n"},
       "/g/n\xF6"
       "de/",
       FileTextForm::code_page},
      {"plain ASCII", {"/g/\n"}, "/g/", FileTextForm::utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KelpoCfg cfg = decode_kelpo_cfg(c.lines, kDoorCfgLineChars);
    EXPECT_EQ(cfg.host_dir, c.dir);
    EXPECT_EQ(cfg.form, c.form);
    EXPECT_FALSE(cfg.dir_cut);
  }
}

// A host folder longer than one read takes goes on into the next read, which
// would be taken for the turns line: the folder is marked cut. One that fills
// the read exactly, its line end left for the next, is whole.
TEST(KelpoCfg, AFolderPastTheLineLimitIsMarkedCut) {
  const std::string full(kDoorCfgLineChars, 'd');
  EXPECT_TRUE(decode_kelpo_cfg({full, "dd/\n", "2\n"}, kDoorCfgLineChars).dir_cut);
  EXPECT_TRUE(decode_kelpo_cfg({"\xEF\xBB\xBF" + full, "dd/\n"}, kDoorCfgLineChars).dir_cut);
  EXPECT_FALSE(decode_kelpo_cfg({full, "\n", "2\n"}, kDoorCfgLineChars).dir_cut);
  EXPECT_FALSE(decode_kelpo_cfg({full, "  \r\n"}, kDoorCfgLineChars).dir_cut);
  EXPECT_FALSE(decode_kelpo_cfg({full}, kDoorCfgLineChars).dir_cut);
  EXPECT_FALSE(
      decode_kelpo_cfg({"\xEF\xBB\xBF" + full.substr(3), "dd/\n"}, kDoorCfgLineChars).dir_cut);
  // Without the limit nothing is known of a cut.
  EXPECT_FALSE(decode_kelpo_cfg({full, "dd/\n"}).dir_cut);
}

TEST(KelpoCfg, EncodesThreeLines) {
  EXPECT_EQ(encode_kelpo_cfg("/games/dog/", 4, 0), "/games/dog/\n4\n0\n");
  const KelpoCfg back = decode_kelpo_cfg({"/games/dog/\n", "4\n", "0\n"});
  EXPECT_EQ(back.host_dir, "/games/dog/");
  EXPECT_EQ(back.turns_per_day, 4);
  EXPECT_EQ(back.news_enabled, 0);
}

}  // namespace
