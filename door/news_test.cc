// Tests of the news items (two whole lines or nothing) and of the note heading
// that announces a news flash once per run.
#include "door/news.h"

#include "common/shared_files.h"
#include "door/door_test_fixture.h"
#include "platform/file_calls.h"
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

TEST_F(News, MissingFileIsMadeOnlyOnNodesZeroAndOne) {
  std::string m = "x";
  post_news(m, 0);
  EXPECT_TRUE(dir.exists("DOG.NWS"));
  std::remove(dir.file("DOG.NWS").c_str());
  door.node_number = 2;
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
    door.node_number = node;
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
