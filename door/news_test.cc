// Tests of the news items (two whole lines or nothing) and of the note heading
// that announces a news flash once per run.
#include "door/news.h"

#include <cstdio>
#include <filesystem>

#include "common/shared_files.h"
#include "platform/file_calls.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fault_sweep.h"

namespace {

class News : public DoorTest {};

const std::string kSepLine = "                            `@---`$:`@---`$:`@---`$\r\n";

TEST_F(News, EmptyFileGetsExactlyTwoLines) {
  dir.write("DOG.NWS", "");
  std::string m = "`9Rex`$ gained`@ 1`% max hit point";
  post_news(m, 0);
  EXPECT_EQ(dir.read("DOG.NWS"),
            "`!`9Rex`$ gained`@ 1`% max hit point`0 in `$Rustwag's BARKADEMY`!!\r\n" + kSepLine);
}

TEST_F(News, ItemsKeepTheirOrderAfterExistingNews) {
  dir.write("DOG.NWS", "old news\r\nmore\r\n");
  std::string a = "A", b = "B";
  post_news(a, 0);
  post_news(b, 0);
  EXPECT_EQ(dir.read("DOG.NWS"), "old news\r\nmore\r\n`!A`0 in `$Rustwag's BARKADEMY`!!\r\n" +
                                     kSepLine + "`!B`0 in `$Rustwag's BARKADEMY`!!\r\n" + kSepLine);
}

TEST_F(News, CutDropsCharactersFromTheEndInPlace) {
  struct Case {
    std::string message;
    int16_t cut;
    std::string kept;
  } cases[] = {{"`9Rex`! hit the jackpot for", 4, "`9Rex`! hit the jackpot"},
               {"abc", 3, ""},
               {"abc", 0, "abc"},
               {"abc", 9, ""}};
  for (auto& c : cases) {
    std::remove(dir.file("DOG.NWS").c_str());
    std::string m = c.message;
    post_news(m, c.cut);
    EXPECT_EQ(m, c.kept);
    EXPECT_EQ(dir.read("DOG.NWS"), "`!" + c.kept + "`0 in `$Rustwag's BARKADEMY`!!\r\n" + kSepLine);
  }
}

// The item goes at the end of whatever the file holds, with the text rules of
// an append: one Ctrl-Z that ends the file goes, a Ctrl-Z inside it stays, and
// a last line without its line end is not given one.
TEST_F(News, ItemGoesAfterEveryKindOfFileTail) {
  const std::string item = "`!x`0 in `$Rustwag's BARKADEMY`!!\r\n" + kSepLine;
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"empty", "", item},
      {"ends in CR LF", "old\r\n", "old\r\n" + item},
      {"ends in a bare LF", "old\n", "old\n" + item},
      {"no final line end", "old", "old" + item},
      {"ends in a lone CR", "old\r", "old\r" + item},
      {"Ctrl-Z at the end", "old\r\n\x1a", "old\r\n" + item},
      {"Ctrl-Z after an open line", "old\x1a", "old" + item},
      {"only a Ctrl-Z", "\x1a", item},
      {"two Ctrl-Z at the end", "old\r\n\x1a\x1a", "old\r\n\x1a" + item},
      {"Ctrl-Z mid-file",
       "old\r\n\x1a"
       "more\r\n",
       "old\r\n\x1a"
       "more\r\n" +
           item},
      {"Ctrl-Z mid-line",
       "ol\x1a"
       "d",
       "ol\x1a"
       "d" +
           item},
  };
  for (int16_t node : {0, 2}) {
    shared_set_node(node);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on node " + std::to_string(node));
      dir.write("DOG.NWS", c.before);
      std::string m = "x";
      post_news(m, 0);
      EXPECT_EQ(dir.read("DOG.NWS"), c.after);
    }
  }
}

// However long the news has grown, an item is added at its end: the file is
// never read, so no reading bound stands in the way.
TEST_F(News, ItemGoesAtTheEndOfAVeryLongFile) {
  const int64_t big = (int64_t{33} << 20) + 3;
  for (int16_t node : {0, 2}) {
    SCOPED_TRACE(node);
    shared_set_node(node);
    dir.write("DOG.NWS", "");
    std::filesystem::resize_file(dir.file("DOG.NWS"), big);
    std::string m = "x";
    post_news(m, 0);
    const std::string item = "`!x`0 in `$Rustwag's BARKADEMY`!!\r\n" + kSepLine;
    ASSERT_EQ(std::filesystem::file_size(dir.file("DOG.NWS")), big + item.size());
    std::FILE* f = std::fopen(dir.file("DOG.NWS").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(big), SEEK_SET);
    std::string tail(item.size(), '\0');
    EXPECT_EQ(std::fread(tail.data(), 1, tail.size(), f), tail.size());
    std::fclose(f);
    EXPECT_EQ(tail, item);
  }
}

TEST_F(News, MissingFileIsMadeOnlyOnNodesZeroAndOne) {
  std::string m = "x";
  post_news(m, 0);
  EXPECT_TRUE(dir.exists("DOG.NWS"));
  std::remove(dir.file("DOG.NWS").c_str());
  shared_set_node(2);
  post_news(m, 0);
  EXPECT_FALSE(dir.exists("DOG.NWS"));
  dir.write("DOG.NWS", "");
  post_news(m, 0);
  EXPECT_EQ(dir.read("DOG.NWS"), "`!x`0 in `$Rustwag's BARKADEMY`!!\r\n" + kSepLine);
}

TEST_F(News, ShortWriteLeavesNoHalfItem) {
  dir.write("DOG.NWS", "old\r\n");
  for (long budget : {0L, 5L, 60L}) {
    set_disk_full_after(budget);
    std::string m = "torn";
    post_news(m, 0);
    set_disk_full_after(-1);
    EXPECT_EQ(dir.read("DOG.NWS"), "old\r\n") << budget;
  }
}

TEST_F(News, UnwritableDirectorySaysNothing) {
  door.host_dir = dir.path() + "gone/";
  std::string m = "x";
  post_news(m, 0);
  EXPECT_EQ(output(), "");
}

TEST_F(News, HeadingOncePerRun) {
  EXPECT_EQ(note_heading(), "Rustwag's BARKADEMY`%: NEWS FLASH!");
  EXPECT_TRUE(door.news_flash_given);
  EXPECT_EQ(note_heading(), "``");
  EXPECT_EQ(note_heading(), "``");
  reset_door_state();
  EXPECT_EQ(note_heading(), "Rustwag's BARKADEMY`%: NEWS FLASH!");
}

// Whatever call of the append fails, DOG.NWS holds what it held or that and
// the whole new item, never part of it, on the plain and on the held opens.
TEST_F(News, EveryFaultLeavesWholeItems) {
  for (int16_t node : {0, 2}) {
    SCOPED_TRACE(node);
    shared_set_node(node);
    const std::string old = "old item\r\n" + std::string(kNewsSeparator) + "\r\n";
    std::string item;
    sweep_file_faults([&] { dir.write("DOG.NWS", old); },
                      [&] {
                        std::string m = "Rex gained";
                        post_news(m, 0);
                        return true;  // the writer reports nothing
                      },
                      [&](bool) {
                        const std::string now = dir.read("DOG.NWS");
                        if (item.empty()) item = now.substr(old.size());
                        EXPECT_TRUE(now == old || now == old + item) << now;
                      });
    EXPECT_NE(item.find("Rex gained"), std::string::npos);
  }
}

TEST(HostText, AppendingTrimsAfterEachPart) {
  std::string t;
  append_host_text(t, "`9");
  append_host_text(t, "Rex ");
  append_host_text(t, "`$ gained ");
  append_host_text(t, " `@1");
  EXPECT_EQ(t, "`9Rex`$ gained `@1");
  std::string big(490, 'x');
  append_host_text(big, std::string(20, 'y'));
  EXPECT_EQ(big.size(), 499u);
}

}  // namespace
