// Tests of the stand-in host's own file handling: the info lines it writes,
// the menu line it runs, the note records it reads and the coded text it shows.
#include "tools/host_visit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "common/text.h"
#include "platform/shared_open.h"
#include "tests/support/temp_dir.h"

namespace {

// Each input is rendered twice, with colours and without, so every case pins both which codes
// become an escape and which text survives.
TEST(RenderCoded, ColoursLineBreaksAndDroppedPairs) {
  struct Case {
    const char* in;
    const char* ansi;
    const char* plain;
  };
  // A backtick at the very end has no partner and is dropped too, so "a`" gives "a". In "`Qy" only
  // the pair goes and the y stays. Every escape starts with 0, the ANSI reset, so that the
  // brightness of an earlier colour does not carry over into a dark one.
  const Case cases[] = {
      {"`9Rex`$ gained `@1`% max hit point!  `n",
       "\x1b[0;1;34;40mRex\x1b[0;1;33;40m gained \x1b[0;1;31;40m1\x1b[0;1;37;40m max hit point!  "
       "\r\n",
       "Rex gained 1 max hit point!  \r\n"},
      {"``", "", ""},
      {"a`", "a", "a"},
      {"`1`2`3`4`5`6`7`8",
       "\x1b[0;34;40m\x1b[0;32;40m\x1b[0;36;40m\x1b[0;31;40m\x1b[0;35;40m\x1b[0;33;40m\x1b[0;37;"
       "40m\x1b[0;1;30;40m",
       ""},
      {"`0`!`#x`Qy", "\x1b[0;1;32;40m\x1b[0;1;36;40m\x1b[0;1;35;40mxy", "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(render_coded(c.in, true), c.ansi);
    EXPECT_EQ(render_coded(c.in, false), c.plain);
  }
}

TEST(CommandWords, AsteriskBecomesTheNode) {
  EXPECT_EQ(command_words("/opt/dw/kelpo/KELPO.EXE /N:*", 7),
            (std::vector<std::string>{"/opt/dw/kelpo/KELPO.EXE", "/N:7"}));
  // Leading, doubled and trailing blanks must not yield empty words, which would reach the door as
  // empty arguments.
  EXPECT_EQ(command_words("  a  /N:*  ", 12), (std::vector<std::string>{"a", "/N:12"}));
}

TEST(InfoLines, TwentyTwoLinesInTheirPlaces) {
  HostPlayer p;
  p.user_name = "Mara";
  p.dog_name = "`#Biscuit";
  p.notes_number = 4;
  // These four numbers differ from one another, so two lines written in each other's place would
  // show.
  p.level = 3;
  p.flag = 1;
  p.graphics = 2;
  p.stats[stat_bones] = 1500;
  p.stats[stat_bank] = 77;
  p.stats[stat_fleas] = 9;
  const std::vector<std::string> l = info_lines(p);
  // Stops the test here on a short list, since the checks below index up to l[21]. Index n is line
  // n + 1 of the file.
  ASSERT_EQ(l.size(), 22u);
  EXPECT_EQ(l[0], "4");
  EXPECT_EQ(l[1], "3");
  EXPECT_EQ(l[2], "1");
  EXPECT_EQ(l[3], "`#Biscuit");
  EXPECT_EQ(l[4], "Mara");
  EXPECT_EQ(l[5], "2");
  EXPECT_EQ(l[6], "1500");
  EXPECT_EQ(l[7], "77");
  EXPECT_EQ(l[21], "9");
  TempDir d;
  ASSERT_TRUE(write_info(d.file("INFO.3"), p));
  // Three one-digit lines of three bytes each, CR LF included, make the nine bytes compared.
  EXPECT_EQ(d.read("INFO.3").substr(0, 9), "4\r\n3\r\n1\r\n");
}

TEST(Notes, WholeRecordsAndATornTail) {
  // The zeroed array supplies the NUL that ends each shorter field, as the copies below leave
  // theirs out. The codes start at 2, 18 and 34, the heading takes 50 to 214, and the body has the
  // remaining 500 bytes from 215.
  uint8_t r[kNoteRecordSize] = {};
  std::memcpy(r + 2, "`;1", 3);
  std::memcpy(r + 18, "`G-1500", 7);
  std::memcpy(r + 34, "0", 1);
  std::memset(r + 50, 'h', 165);  // a heading that fills its field has no NUL
  std::memcpy(r + 215, "body`n", 6);
  std::string bytes(reinterpret_cast<char*>(r), sizeof r);
  // Two records and the tail make 2 * 715 + 100 = 1530 bytes.
  bytes += bytes;
  bytes += std::string(100, 'x');
  std::size_t torn = 0;
  std::vector<HostNote> notes = parse_notes(bytes, torn);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(torn, 100u);
  // The second record is the one examined, so a reader that did not step on by exactly 715 bytes
  // would fail.
  EXPECT_EQ(notes[1].code1, "`;1");
  EXPECT_EQ(notes[1].code2, "`G-1500");
  EXPECT_EQ(notes[1].code3, "0");
  EXPECT_EQ(notes[1].heading, std::string(165, 'h'));
  EXPECT_EQ(notes[1].body, "body`n");
}

TEST(Notes, ApplyingRemovesTheRecordsAndChangesThePlayer) {
  TempDir d;
  HostPlayer p;
  p.user_name = "Mara";
  p.notes_number = 40000;  // the file name takes the low 16 bits, signed
  p.stats[stat_bones] = 2000;
  ASSERT_TRUE(save_players(players_path(d.path()), {p}));
  uint8_t r[kNoteRecordSize] = {};
  // The two amounts in this record cancel, 2000 + 1500 - 1500, so the bones end where they began.
  std::memcpy(r + 2, "`G1500", 6);
  std::memcpy(r + 18, "`G-1500", 7);
  std::memcpy(r + 34, "0", 1);
  uint8_t r2[kNoteRecordSize] = {};
  std::memcpy(r2 + 2, "`a1", 3);
  std::memcpy(r2 + 18, "0", 1);
  std::memcpy(r2 + 34, "0", 1);
  // 40000 does not fit a signed 16-bit number and wraps to 40000 - 65536 = -25536, which gives
  // this file name.
  d.write("NOTE.-25536", std::string(reinterpret_cast<char*>(r), sizeof r) +
                             std::string(reinterpret_cast<char*>(r2), sizeof r2) +
                             std::string(100, 'x'));  // a torn tail goes too
  // The notes are shown on standard output; capturing and discarding it keeps them out of the
  // test's own report.
  testing::internal::CaptureStdout();
  // The name matches despite its small m, and the result counts records, not the codes in them.
  EXPECT_EQ(apply_player_notes(d.path(), "mara", false, false), 2);
  testing::internal::GetCapturedStdout();
  // Read back from disk, so the changes must have been saved and not just made in memory.
  std::vector<HostPlayer> back = load_players(players_path(d.path()));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].stats[stat_bones], 2000);
  EXPECT_EQ(back[0].stats[stat_agility], 1);
  EXPECT_EQ(d.read("NOTE.-25536"), "");
  EXPECT_EQ(apply_player_notes(d.path(), "Nobody", false, false), -1);
}

TEST(Menu, PairsOfLines) {
  TempDir d;
  d.write("3RDPARTY.MNU",
          "/a/OTHER.EXE /N:*\r\n`9Other\r\n/b/KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");
  std::vector<MenuEntry> m = read_menu(d.path());
  ASSERT_EQ(m.size(), 2u);
  // The "*" is still there: reading the menu leaves it for command_words to replace.
  EXPECT_EQ(m[1].command, "/b/KELPO.EXE /N:*");
  EXPECT_EQ(m[1].item, "`9Rustwag's Barkademy");
}

}  // namespace

namespace {

// Gives only lines closed by CR LF; text after the last one is left out, so "a\r\nb" yields just
// "a" and an unfinished last line lowers the count.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

TEST(DropFiles, DoorSysHasItsFiftyTwoLinesAndDoor32NamesTheSocket) {
  TempDir d;
  HostPlayer p;
  p.user_name = "Mara Quill";
  ASSERT_TRUE(write_door_sys(d.file("DOOR.SYS"), p, 5, true, 45));
  const std::vector<std::string> l = lines_of(d.read("DOOR.SYS"));
  ASSERT_EQ(l.size(), 52u);
  EXPECT_EQ(l[0], "COM1:");
  EXPECT_EQ(l[3], "5");
  EXPECT_EQ(l[9], "Mara Quill");
  // The time left stands twice, first in seconds (45 * 60 = 2700) and then in minutes.
  EXPECT_EQ(l[17], "2700");
  EXPECT_EQ(l[18], "45");
  EXPECT_EQ(l[19], "GR");
  ASSERT_TRUE(write_door32_sys(d.file("DOOR32.SYS"), p, 5, 9, 45));
  EXPECT_EQ(lines_of(d.read("DOOR32.SYS")),
            (std::vector<std::string>{"2", "9", "38400", "Stand-in host 1.0", "1", "Mara Quill",
                                      "Mara Quill", "50", "45", "1", "5"}));
  ASSERT_TRUE(write_door32_sys(d.file("DOOR32.SYS"), p, 5, -1, 45));
  EXPECT_EQ(lines_of(d.read("DOOR32.SYS"))[0], "0");
  EXPECT_EQ(lines_of(d.read("DOOR32.SYS"))[1], "-1");
  ASSERT_TRUE(write_node_config(d.file("DOG5.CFG"), 5, "/bbs/node5/", 0));
  EXPECT_EQ(d.read("DOG5.CFG").find("InactivityTimeout"), std::string::npos);
  // The leading CR LF in the search makes Node start a line of its own, with BBSDir directly after
  // it.
  EXPECT_NE(d.read("DOG5.CFG").find("\r\nNode 5\r\nBBSDir /bbs/node5/\r\n"), std::string::npos);
  EXPECT_EQ(d.read("DOG5.CFG").find("UTF8"), std::string::npos);  // the door asks the terminal
  for (int utf8 : {0, 1}) {
    ASSERT_TRUE(write_node_config(d.file("DOG5.CFG"), 5, "/bbs/node5/", 0, utf8));
    EXPECT_NE(d.read("DOG5.CFG").find(utf8 ? "\r\nUTF8 Yes\r\n" : "\r\nUTF8 No\r\n"),
              std::string::npos);
  }
}

}  // namespace

namespace {

// The other node's hold on the note file in the test below: an open file
// description of its own, whose lock the first look at the line lets go, so
// the host is sure to meet the file held and then to get it.
int note_holder = -1;

// Serves both as the poll callback and as the final cleanup; resetting to -1 makes a second call
// harmless. Closing the only descriptor of that open file description drops its lock.
void release_note_holder() {
  if (note_holder >= 0) ::close(note_holder);
  note_holder = -1;
}

// On nodes above 1 the host holds NOTE files as the door does: a note file
// that another node holds is waited for, then read whole.
TEST(Notes, AHeldNoteFileIsWaitedForOnNodesAboveOne) {
  TempDir d;
  HostPlayer p;
  p.user_name = "Mara";
  p.notes_number = 3;
  ASSERT_TRUE(save_players(players_path(d.path()), {p}));
  uint8_t r[kNoteRecordSize] = {};
  std::memcpy(r + 2, "`a1", 3);
  d.write("NOTE.3", std::string(reinterpret_cast<char*>(r), sizeof r));
  // Record locks of two open file descriptions exclude each other even within
  // one process.
  note_holder = ::open(d.file("NOTE.3").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(note_holder, 0);
  // The zeroed start and length, counted from SEEK_SET, cover the whole file however long it
  // grows. F_OFD_SETLK also requires l_pid to be 0.
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(note_holder, F_OFD_SETLK, &lk), 0);
  shared_set_node(2);
  shared_set_poll(release_note_holder);
  // The count is compared as a difference, so waits from earlier tests do not matter.
  const int64_t waits_before = shared_wait_stats().waits;
  testing::internal::CaptureStdout();
  const int applied = apply_player_notes(d.path(), "Mara", false, false);
  testing::internal::GetCapturedStdout();
  // Hook and node number outlive the call, so both are put back before any check, and later tests
  // do not inherit them.
  shared_set_poll(nullptr);
  shared_set_node(0);
  // Must be read before the cleanup call, which sets note_holder to -1 in any case and would hide
  // a hook that never ran.
  const bool was_released = note_holder < 0;
  release_note_holder();
  EXPECT_TRUE(was_released);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(shared_wait_stats().waits, waits_before + 1);
  EXPECT_EQ(load_players(players_path(d.path()))[0].stats[stat_agility], 1);
  EXPECT_EQ(d.read("NOTE.3"), "");
}

}  // namespace
