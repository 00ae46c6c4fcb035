// Tests of the node configuration reader: line handling, every keyword, the
// file-name fall-back and the custom drop file.
#include "kit/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/dropfile_custom.h"
#include "platform/path_text.h"
#include "platform/stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Writes NODE.CFG into the current directory and reads it back by its bare name, so a test has to
// have its ScratchDir standing before it calls this. The check is an EXPECT because the ASSERT
// macros need a function that returns nothing; a failed read is reported and the untouched default
// configuration comes back.
KitConfig read_text(const std::string& text) {
  write_file("NODE.CFG", text);
  KitConfig c;
  EXPECT_TRUE(read_kit_config("NODE.CFG", c));
  return c;
}

// Today is `day` on the clock seam for as long as the guard lives.
struct WeekdayGuard {
  // The reader asks for the weekday once, inside read_kit_config, so the guard must be alive
  // before read_text is called; creating it afterwards changes nothing in a configuration already
  // read.
  explicit WeekdayGuard(int day) { clock.week_day = day; }
  // Declared before `on`: members are built in this order and destroyed in reverse, so the clock
  // exists when ScopedClock is given it and outlives it.
  FakeClock clock;
  ScopedClock on{clock};
};

// One row: the file's text and what must come of it.
struct FileRow {
  // Goes into SCOPED_TRACE, so that a failed expectation inside `check`, whose line alone does not
  // tell the row, is reported with the row's name.
  const char* name;
  std::string text;
  std::function<void(const KitConfig&)> check;
};

// Each row is read into a fresh KitConfig, so the field defaults (node -1, empty texts) serve as
// proof that a line was not taken.
TEST(ConfigFile, LineHandlingTable) {
  // With "SystemName " before it the line passes 256 characters: the first read holds 11 + 245
  // characters, of which name_text keeps 39 x's. The other 55 x's come back as a line of their own
  // and count as an unknown keyword.
  const std::string long_value(300, 'x');
  // Fills one read to the last character, so "Node 9" starts the next piece and is taken as a
  // line. Were the line read whole, the semicolons would make it part of the comment.
  const std::string filler(256, ';');
  const std::vector<FileRow> rows = {
      {"keyword in capitals", "NODE 6\n", [](const KitConfig& c) { EXPECT_EQ(c.node, 6); }},
      {"keyword in small letters with a comment", "node 5 ; the fifth node\n",
       [](const KitConfig& c) { EXPECT_EQ(c.node, 5); }},
      {"mixed case, tab, comment without blank", "\t  NoDe\t7;x\n",
       [](const KitConfig& c) { EXPECT_EQ(c.node, 7); }},
      {"LocalMode No still forces local", "LocalMode No\n",
       [](const KitConfig& c) { EXPECT_TRUE(c.local_mode); }},
      {"comment-only and blank lines", "; only a comment\n   \n\t\n\nSystemName Lantern\n",
       [](const KitConfig& c) {
         // The comment line is cut at its semicolon to nothing and the blank lines run out before
         // a keyword starts, so neither reaches find_keyword.
         EXPECT_EQ(c.system_name, "Lantern");
         EXPECT_EQ(c.node, -1);
       }},
      {"later lines override", "Node 1\nBBSDir /a\nNode 2\nBBSDir /b\n",
       [](const KitConfig& c) {
         // Lines are applied in file order and each assignment replaces the one before, for
         // numbers and paths alike.
         EXPECT_EQ(c.node, 2);
         EXPECT_EQ(c.bbs_dir, "/b");
       }},
      {"InactivityTimeout 0 keeps the earlier value",
       "InactivityTimeout 100\nInactivityTimeout 0\n",
       [](const KitConfig& c) { EXPECT_EQ(c.inactivity_timeout, 100); }},
      {"numbers without digits", "Node none\nInactivityTimeout never\nLockedBPS fast\n",
       [](const KitConfig& c) {
         // 0 and not -1: the line was taken, and a value without digits gives 0. For
         // InactivityTimeout that 0 is not stored at all; the field merely still has its starting
         // value, which is also 0.
         EXPECT_EQ(c.node, 0);
         EXPECT_EQ(c.inactivity_timeout, 0);
         EXPECT_EQ(c.locked_bps, 0);
       }},
      {"value without surrounding blanks and tabs", "BBSDir \t /srv/bbs/node 1 \t \n",
       [](const KitConfig& c) { EXPECT_EQ(c.bbs_dir, "/srv/bbs/node 1"); }},
      {"a value stops at a semicolon", "LogFileName /var/log/door;old.log\n",
       [](const KitConfig& c) { EXPECT_EQ(c.log_file_name, "/var/log/door"); }},
      {"unknown keywords are ignored and listed", "Colour red\nNodes 4\nNode\n; BBSDir x\n",
       [](const KitConfig& c) {
         // The bare "Node" line is a known keyword with an empty value, hence 0. "Nodes" is listed
         // because the whole keyword must match, and BBSDir is not, because the semicolon cuts its
         // line before a keyword is looked for.
         EXPECT_EQ(c.node, 0);
         EXPECT_EQ(c.unknown_keywords, (std::vector<std::string>{"Colour", "Nodes"}));
       }},
      {"keyword with trailing text is another keyword", "Node5\nNode:6\n",
       [](const KitConfig& c) { EXPECT_EQ(c.node, -1); }},
      {"a lone CR ends the line", "Node 4\rNode 5\n",
       [](const KitConfig& c) { EXPECT_EQ(c.node, 4); }},
      {"CR LF line ends", "Node 3\r\nSysopName Ivo Brandt\r\n",
       [](const KitConfig& c) {
         // The line is cut at its first CR or LF, so no CR is left at the end of a text value such
         // as the name below.
         EXPECT_EQ(c.node, 3);
         EXPECT_EQ(c.sysop_name, "Ivo Brandt");
       }},
      {"last line without a line end", "Node 8", [](const KitConfig& c) { EXPECT_EQ(c.node, 8); }},
      {"long value is cut to its field", "SystemName " + long_value + "\n",
       [](const KitConfig& c) { EXPECT_EQ(c.system_name, std::string(39, 'x')); }},
      {"a long line is taken as several lines", filler + "Node 9\n",
       [](const KitConfig& c) { EXPECT_EQ(c.node, 9); }},
      {"the first 256 characters are one line", "Node 3" + std::string(249, ' ') + "Node 9\n",
       [](const KitConfig& c) { EXPECT_EQ(c.node, 3); }},
      {"DoorDir loses its trailing backslash", "DoorDir C:\\DOORS\\KELPO\\\n",
       [](const KitConfig& c) { EXPECT_EQ(c.door_dir, "C:\\DOORS\\KELPO"); }},
      {"DoorDir keeps a backslash after a drive colon", "DoorDir C:\\\n",
       [](const KitConfig& c) { EXPECT_EQ(c.door_dir, "C:\\"); }},
      {"DoorDir of one character is kept", "DoorDir \\\n",
       [](const KitConfig& c) { EXPECT_EQ(c.door_dir, "\\"); }},
      {"DoorDir on POSIX", "DoorDir /srv/doors/kelpo/\n",
       [](const KitConfig& c) { EXPECT_EQ(c.door_dir, "/srv/doors/kelpo"); }},
      {"DoorDir root", "DoorDir /\n", [](const KitConfig& c) { EXPECT_EQ(c.door_dir, "/"); }},
      {"NoDTRDisable sets disable bit 128", "NoDTRDisable\n",
       [](const KitConfig& c) {
         // One keyword sets two fields: the flag itself, and the bit that is or-ed into
         // disable_bits.
         EXPECT_TRUE(c.no_dtr_disable);
         EXPECT_EQ(c.disable_bits, 128);
       }},
      {"UTF8 yes", "UTF8 Yes\n", [](const KitConfig& c) { EXPECT_TRUE(c.utf8); }},
      {"UTF8 no after yes", "utf8 yes\nUTF8 no\n",
       [](const KitConfig& c) { EXPECT_FALSE(c.utf8); }},
      {"empty file", "",
       [](const KitConfig& c) {
         // With no lines the keyword loop does not run, yet `read` is set: an empty file that
         // opened is told apart from one that could not be opened.
         EXPECT_TRUE(c.read);
         EXPECT_EQ(c.node, -1);
       }},
  };
  // Made once for the whole table; the rows write the same NODE.CFG one after the other.
  ScratchDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.check(read_text(r.text));
  }
}

TEST(ConfigFile, OnlyTodaysPagingHoursCount) {
  ScratchDir dir;
  // The seven lines have different start times, so a line taken on the wrong day shows as a wrong
  // number.
  const std::string text =
      "SundayPagingHours 1:00 2:00\nMondayPagingHours 3:00 4:00\n"
      "TuesdayPagingHours 10:00 12:00\nWednesdayPagingHours 5:00 6:00\n"
      "ThursdayPagingHours 7:00 8:00\nFridayPagingHours 9:00 10:00\n"
      "SaturdayPagingHours 11:00 13:00\n";
  // Minutes since midnight, indexed by weekday from 0 for Sunday: Tuesday's 10:00 is 10 * 60 =
  // 600, Saturday's 11:00 is 660.
  const int starts[7] = {60, 180, 600, 300, 420, 540, 660};
  for (int day = 0; day < 7; ++day) {
    // Lives for one turn of the loop, so each reading sees its own weekday and the clock is free
    // for the next guard.
    WeekdayGuard on(day);
    const KitConfig c = read_text(text);
    EXPECT_TRUE(c.paging_hours.set) << day;
    EXPECT_EQ(c.paging_hours.start, starts[day]) << day;
  }
  WeekdayGuard tuesday(2);
  // Monday's line is passed over on a Tuesday. In Tuesday's line a hyphen stands where the two
  // times need a blank: the start is still read as 10 * 60 = 600, but the end comes out as 0.
  KitConfig c = read_text("MondayPagingHours 3:00 4:00\nTuesdayPagingHours 10:00-12:00\n");
  EXPECT_EQ(c.paging_hours.start, 600);
  EXPECT_EQ(c.paging_hours.end, 0);
  c = read_text("MondayPagingHours 3:00 4:00\n");
  // No line for today leaves paging_hours as it was reset, so `set` tells "no hours given" from
  // hours that start at 0:00.
  EXPECT_FALSE(c.paging_hours.set);
}

// Guards the keyword table: a rule that is missing, or tied to the wrong field or value form,
// shows up in the checks below. A new keyword needs a line in this text and a check of its field.
TEST(ConfigFile, EveryKeywordIsStored) {
  ScratchDir dir;
  // Must agree with the FridayPagingHours line in the text; on another day that line would be
  // skipped and the paging checks below would fail.
  WeekdayGuard friday(5);
  const KitConfig c = read_text(
      "Node 4\nBBSDir /bbs\nDoorDir /doors/\nLogFileName door.log\nDisableLogging\n"
      "FridayPagingHours 8:00 22:30\nMaximumDoorTime 45\nSysopName Ivo Brandt\n"
      "SystemName Lantern Hollow\nSwappingDisable\nSwappingDir /tmp/swap\nSwappingNoEMS\n"
      "LockedBPS 115200\nSerialPort 2\nCustomFileName none.txt\nCustomFileLine UserName\n"
      "InactivityTimeout 300\nPageDuration 20\nChatUserColour yellow\n"
      "ChatSysopColour bright cyan\nFileListTitleColour red on blue\nFileListNameColour green\n"
      "FileListSizeColour magenta\nFileListDescriptionColour cyan\nFileListOfflineColour black on "
      "white\n"
      "Personality Standard\nNoFossil\nPortAddress 2F8\nPortIRQ 3\nReceiveBuffer 4096\n"
      "TransmitBuffer 2048\nPagePromptColour flashing red\nLocalMode\nPopupMenuTitleColour blue\n"
      "PopupMenuBorderColour bright blue\nPopupMenuTextColour white\nPopupMenuKeyColour bright "
      "white\n"
      "PopupMenuHighlightColour black on cyan\nPopupMenuHighKeyColour bright white on cyan\n"
      "NoFIFO\nFIFOTriggerSize 8\nDisableDTR ATZ0\nNoDTRDisable\nUTF8 yes\n");
  EXPECT_EQ(c.node, 4);
  EXPECT_EQ(c.bbs_dir, "/bbs");
  EXPECT_EQ(c.door_dir, "/doors");
  EXPECT_EQ(c.log_file_name, "door.log");
  EXPECT_TRUE(c.disable_logging);
  // 8:00 is 8 * 60 = 480, and 22:30 is 22 * 60 + 30 = 1350.
  EXPECT_EQ(c.paging_hours.start, 480);
  EXPECT_EQ(c.paging_hours.end, 1350);
  EXPECT_EQ(c.maximum_door_time, 45);
  EXPECT_EQ(c.sysop_name, "Ivo Brandt");
  EXPECT_EQ(c.system_name, "Lantern Hollow");
  EXPECT_TRUE(c.swapping_disable);
  EXPECT_EQ(c.swapping_dir, "/tmp/swap");
  EXPECT_TRUE(c.swapping_no_ems);
  // Above the 32767 that a 16-bit number can hold, which is why this keyword has the 32-bit form.
  EXPECT_EQ(c.locked_bps, 115200);
  EXPECT_EQ(c.serial_port, 2);
  // The name is stored before the search for the file, so it stays even though nothing opened; the
  // CustomFileLine after it then has no file to read from and does nothing.
  EXPECT_EQ(c.custom_file_name, "none.txt");
  EXPECT_FALSE(c.custom_drop_found);
  EXPECT_EQ(c.inactivity_timeout, 300);
  EXPECT_EQ(c.page_duration, 20);
  EXPECT_EQ(c.chat_user_colour, 6);
  // Bright adds 8 to the colour: cyan 3 + 8 = 11.
  EXPECT_EQ(c.chat_sysop_colour, 11);
  // The first colour word is the foreground and the second the background, counted 16 times: red 4
  // + blue 1 * 16 = 20. The word "on" is ignored.
  EXPECT_EQ(c.file_list_title_colour, 4 + 16);
  EXPECT_EQ(c.file_list_name_colour, 2);
  EXPECT_EQ(c.file_list_size_colour, 5);
  EXPECT_EQ(c.file_list_description_colour, 3);
  // Black as the foreground adds nothing, so only the white background is left: 7 * 16 = 112.
  EXPECT_EQ(c.file_list_offline_colour, 0 + 16 * 7);
  EXPECT_EQ(c.personality, "Standard");
  EXPECT_TRUE(c.no_fossil);
  // The value is hexadecimal without a prefix: 2F8 is 760 in decimal.
  EXPECT_EQ(c.port_address, 0x2F8);
  EXPECT_EQ(c.port_irq, 3);
  EXPECT_EQ(c.receive_buffer, 4096);
  EXPECT_EQ(c.transmit_buffer, 2048);
  // Flashing adds 128, the top bit of the attribute byte, to red's 4, giving 132.
  EXPECT_EQ(c.page_prompt_colour, 128 + 4);
  EXPECT_TRUE(c.local_mode);
  EXPECT_EQ(c.popup_menu_title_colour, 1);
  EXPECT_EQ(c.popup_menu_border_colour, 9);
  EXPECT_EQ(c.popup_menu_text_colour, 7);
  EXPECT_EQ(c.popup_menu_key_colour, 15);
  EXPECT_EQ(c.popup_menu_highlight_colour, 16 * 3);
  EXPECT_EQ(c.popup_menu_high_key_colour, 15 + 16 * 3);
  EXPECT_TRUE(c.no_fifo);
  EXPECT_EQ(c.fifo_trigger_size, 8);
  EXPECT_EQ(c.disable_dtr, "ATZ0");
  // Comes from NoDTRDisable alone; the DisableDTR line only stores its text and touches no bit.
  EXPECT_EQ(c.disable_bits, 128);
  EXPECT_TRUE(c.utf8);
}

TEST(ConfigFile, BareNameFallbackInTheCurrentDirectory) {
  ScratchDir dir;
  // Lies in the current directory only, so the rows whose directories do not exist can find it
  // through the bare name alone.
  write_file("DOG2.CFG", "Node 2\n");
  struct Row {
    const char* path;
    bool found;
  } rows[] = {
      {"DOG2.CFG", true},
      {"/no/such/host/DOG2.CFG", true},  // after the last "/"
      {"C:\\DOGWORLD\\DOG2.CFG", true},  // after the last "\"
      {"C:DOG2.CFG", true},              // after the drive colon
      {"/no/such/host/DOG3.CFG", false},
      {"DOG3.CFG", false},
      {"", false},
  };
  for (const auto& r : rows) {
    KitConfig c;
    // A mark that tells the outcomes apart: a successful read resets the whole structure and then
    // stores 2, while a failed one returns before the reset and leaves 77.
    c.node = 77;
    EXPECT_EQ(read_kit_config(r.path, c), r.found) << r.path;
    EXPECT_EQ(c.node, r.found ? 2 : 77) << r.path;  // untouched when not found
  }
  // The full name is taken before the bare one.
  write_file("host/DOG2.CFG", "Node 12\n");
  KitConfig c;
  // The DOG2.CFG in the current directory still says Node 2, so 12 shows that the file with its
  // directory was opened and the fall-back not tried.
  ASSERT_TRUE(read_kit_config(dir.file("host/DOG2.CFG"), c));
  EXPECT_EQ(c.node, 12);
}

// The bound on a configuration file's size is "more than": a file of exactly
// that size is read, one byte more is refused.
TEST(ConfigFile, AFileOfExactlyTheBoundIsRead) {
  ScratchDir dir;
  for (const int64_t extra : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(extra);
    write_file("BIG.CFG", "Node 5\n");
    // Growing the file fills it with zero bytes. They hold no line feed, so they are read in
    // pieces of 256 characters, and as a NUL is no blank, each piece counts as an unknown keyword
    // and leaves Node alone.
    std::filesystem::resize_file("BIG.CFG", kStreamReadLimit + extra);  // NUL lines after it
    KitConfig c;
    EXPECT_EQ(read_kit_config("BIG.CFG", c), extra == 0);
    // The Node line was already read when the limit was met, but read_failed is checked before
    // `out` is reset and before a keyword is applied, so the refused file leaves the default -1.
    EXPECT_EQ(c.node, extra == 0 ? 5 : KitConfig{}.node);
  }
}

TEST(ConfigFile, ADirectoryIsNoConfigurationFile) {
  ScratchDir dir;
  // The name has no directory part, so there is no second name to try: the stat check in the
  // reader has to turn the directory down by itself.
  std::filesystem::create_directory("DOG2.CFG");
  KitConfig c;
  EXPECT_FALSE(read_kit_config("DOG2.CFG", c));
  EXPECT_FALSE(c.read);
}

// The folders and file names of the node configuration are in the system's
// code page: on Windows they become the programs' UTF-8 form of a path; on
// POSIX they are bytes, kept as they are.
TEST(ConfigFile, PathsAreReadInTheSystemsCodePage) {
  ScratchDir dir;
  // The literals are split because a hex escape takes in all hex digits that follow: unsplit, \xF6
  // would swallow the D, E and 2. The byte F6 cannot occur in UTF-8, so the file is judged to be
  // in the code page.
  const KitConfig c = read_text(
      "BBSDir C:\\BBS\\N\xF6"
      "DE2\\\nDoorDir C:\\D\xF6G\\\nLogFileName K\xD6LPO.LOG\n");
#ifdef _WIN32
  // The expected bytes hold for code page 1252 only, where F6 and D6 are the small and capital o
  // with two dots; under another code page the same bytes are other letters.
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  EXPECT_EQ(c.bbs_dir,
            "C:\\BBS\\N\xC3\xB6"
            "DE2\\");
  // The trailing backslash is removed after the conversion to UTF-8, and DoorDir alone loses it:
  // BBSDir above keeps its own.
  EXPECT_EQ(c.door_dir, "C:\\D\xC3\xB6G");
  EXPECT_EQ(c.log_file_name, "K\xC3\x96LPO.LOG");
#else
  EXPECT_EQ(c.bbs_dir,
            "C:\\BBS\\N\xF6"
            "DE2\\");
  EXPECT_EQ(c.door_dir, "C:\\D\xF6G");
  EXPECT_EQ(c.log_file_name, "K\xD6LPO.LOG");
#endif
}

// A file saved as UTF-8 (as today's Notepad saves it, with or without its
// byte-order mark) keeps its paths as the programs keep them on either
// system, and the mark is no part of the first keyword.
TEST(ConfigFile, AUtf8FileIsTakenAsUtf8) {
  ScratchDir dir;
  // The small o with two dots as its two UTF-8 bytes, split from "de2" because d, e and 2 would be
  // read as more hex digits.
  const std::string node2 =
      "C:\\BBS\\n\xC3\xB6"
      "de2\\";
  for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(bom.empty() ? "without a mark" : "with a mark");
    const KitConfig c =
        read_text(bom + "Node 2\r\nBBSDir " + node2 + "\r\nDoorDir C:\\D\xC3\xB6G\\\r\n");
    // If the byte-order mark stayed in the line, the first keyword would be the mark joined to
    // "Node": it would be listed as unknown below and the number would stay -1.
    EXPECT_EQ(c.node, 2);
    EXPECT_EQ(c.bbs_dir, node2);
    EXPECT_EQ(c.door_dir, "C:\\D\xC3\xB6G");
    EXPECT_TRUE(c.unknown_keywords.empty());
    EXPECT_TRUE(c.refused.empty());
  }
  // One byte that is no UTF-8 makes the whole file the code page's: the
  // letters of the UTF-8 path are then two letters each, as that editor wrote.
  const KitConfig mixed = read_text("BBSDir " + node2 + "\nSysopName J\xF6rg\n");
  // Holds under whatever code page Windows has; the exact bytes are checked only where they are
  // known.
  EXPECT_NE(mixed.bbs_dir, std::string());
#ifdef _WIN32
  if (GetACP() == 1252) {
    // Under 1252 the bytes C3 and B6 are two separate characters, and each becomes two bytes of
    // UTF-8: C3 83 and C2 B6.
    EXPECT_EQ(mixed.bbs_dir,
              "C:\\BBS\\n\xC3\x83\xC2\xB6"
              "de2\\");
  }
#else
  // On POSIX the bytes are kept as written, so judging the file as code page text changes nothing
  // in the path.
  EXPECT_EQ(mixed.bbs_dir, node2);
#endif
}

// A path longer than its line may be would be cut at the line's limit and name
// another folder or file: it is refused with a message that names the file,
// the setting and the limit, and the setting is not taken.
TEST(ConfigFile, APathPastTheLineLimitIsRefused) {
  ScratchDir dir;
  const std::string prefix = "BBSDir ";
  // 256 - 1 - 7 = 248 characters, so that "BBSDir ", the value and the line feed fill one read
  // exactly. One more "d" makes 256 characters without a line end, the case in which value_goes_on
  // has to look at the next piece.
  const std::string fits(kKitConfigLineChars - 1 - prefix.size(), 'd');  // with "\n": 256
  // The keywords marked as paths in kKeywords, in the spelling that keyword_name gives for the
  // message. A new path keyword belongs in both of those and here.
  for (const char* keyword :
       {"BBSDir", "DoorDir", "LogFileName", "SwappingDir", "CustomFileName"}) {
    SCOPED_TRACE(keyword);
    // 5 + 300 + 7 = 312 characters, more than a line can hold after any of the keywords. What lies
    // past the limit comes back as a line of its own and is passed over as an unknown keyword.
    const std::string value = "/srv/" + std::string(300, 'n') + "/node2/";
    write_file("DOG2.CFG",
               "Node 2\n" + std::string(keyword) + " " + value + "\nSystemName Lantern\n");
    KitConfig c;
    // A refused setting does not make the reading fail: the result is still true, and the caller
    // has to look at `refused`.
    ASSERT_TRUE(read_kit_config("DOG2.CFG", c));
    EXPECT_NE(
        c.refused.find("DOG2.CFG: " + std::string(keyword) + " is longer than the 256 characters"),
        std::string::npos)
        << c.refused;
    // All five paths are checked for each keyword: the refused value must neither be stored cut
    // nor land in another field.
    EXPECT_TRUE(c.bbs_dir.empty());
    EXPECT_TRUE(c.door_dir.empty());
    EXPECT_TRUE(c.log_file_name.empty());
    EXPECT_TRUE(c.swapping_dir.empty());
    EXPECT_TRUE(c.custom_file_name.empty());
    EXPECT_EQ(c.system_name, "Lantern");  // the rest of the file is read
  }
  // The rows stand on the near side of the limit: a full piece counts as cut only if the next
  // piece has something other than blanks before its comment or line end. The lambdas hold `fits`
  // by reference, which is sound while both live in this test.
  const std::vector<FileRow> taken = {
      {"a path that fills its line exactly", prefix + fits + "\n",
       [&](const KitConfig& c) { EXPECT_EQ(c.bbs_dir, fits); }},
      {"the same at the end of the file", prefix + fits + "d",
       [&](const KitConfig& c) { EXPECT_EQ(c.bbs_dir, fits + "d"); }},
      {"a full line whose line end comes next", prefix + fits + "d\r\nNode 4\n",
       [&](const KitConfig& c) {
         EXPECT_EQ(c.bbs_dir, fits + "d");
         // The CR LF left over after the full piece is read as a line of its own, found empty and
         // skipped, so the Node line after it is taken as usual.
         EXPECT_EQ(c.node, 4);
       }},
      {"blanks past the limit", prefix + fits + "d    \n",
       [&](const KitConfig& c) { EXPECT_EQ(c.bbs_dir, fits + "d"); }},
      {"a long comment after a short path", "BBSDir /srv/bbs ;" + std::string(400, 'c') + "\n",
       [](const KitConfig& c) { EXPECT_EQ(c.bbs_dir, "/srv/bbs"); }},
      {"a long name is no path: cut to its field", "SysopName " + std::string(400, 's') + "\n",
       [](const KitConfig& c) { EXPECT_EQ(c.sysop_name, std::string(39, 's')); }},
  };
  for (const auto& r : taken) {
    SCOPED_TRACE(r.name);
    const KitConfig c = read_text(r.text);
    EXPECT_EQ(c.refused, "");
    r.check(c);
  }
}

// --- The custom drop file ---

TEST(CustomDropFile, EveryLineType) {
  ScratchDir dir;
  // Lines are matched to the CustomFileLine keywords by position alone: the first keyword takes
  // the first line, and so on for all 21. A line added here needs its keyword at the same place
  // below.
  write_file("MYDROP.TXT", lines_of({"MARA",
                                     "qUILL",
                                     "wISP the-GREAT",
                                     "port alder,or",
                                     "2",
                                     "38400",
                                     "1:30",
                                     "2",
                                     "90",
                                     "y",
                                     "n",
                                     "yes",
                                     "no",
                                     "false",
                                     "43",
                                     "50",
                                     "7",
                                     "ivo",
                                     "BRANDT",
                                     "Lantern Hollow BBS",
                                     "whatever"},
                                    "\n"));
  const KitConfig c = read_text(
      "CustomFileName MYDROP.TXT\n"
      "CustomFileLine UserFirstName\nCustomFileLine UserLastName\nCustomFileLine Alias\n"
      "CustomFileLine City\nCustomFileLine ComPort\nCustomFileLine ModemBPS\n"
      "CustomFileLine MinutesLeft\nCustomFileLine HoursLeft\nCustomFileLine SecondsLeft\n"
      "CustomFileLine ANSI\nCustomFileLine AVATAR\nCustomFileLine RIP\n"
      "CustomFileLine PagePausing\nCustomFileLine ScreenClearing\nCustomFileLine ScreenLength\n"
      "CustomFileLine Security\nCustomFileLine Node\nCustomFileLine SysopFirstName\n"
      "CustomFileLine SysopLastName\nCustomFileLine SystemName\nCustomFileLine Ignore\n");
  // An ASSERT, because without the file the checks below would only compare starting values.
  ASSERT_TRUE(c.custom_drop_found);
  const DropInfo& d = c.custom_drop;
  EXPECT_EQ(d.format, "custom");
  EXPECT_EQ(d.path, (std::filesystem::current_path() / "MYDROP.TXT").string());
  // Two lines make one name: the last name is joined to the first with a blank, and both are put
  // in name case.
  EXPECT_EQ(d.user_name, "Mara Quill");
  EXPECT_EQ(d.alias, "Wisp The-Great");
  EXPECT_EQ(d.location, "Port Alder,Or");
  EXPECT_EQ(d.com_port, 2);
  EXPECT_EQ(d.baud, 38400);
  EXPECT_FALSE(d.local);
  EXPECT_EQ(d.time_left_minutes, 90 + 120 + 1);  // 1:30, 2 hours, 90 seconds
  EXPECT_TRUE(d.ansi);
  EXPECT_FALSE(d.avatar);
  EXPECT_TRUE(d.rip);
  EXPECT_FALSE(d.page_pausing);
  EXPECT_FALSE(d.screen_clearing);
  EXPECT_EQ(d.screen_length, 43);
  EXPECT_EQ(d.security, 50);
  // The custom file's own Node line sets node_given, so the configuration's node, not given here
  // and thus -1, does not replace it.
  EXPECT_EQ(d.node, 7);
  EXPECT_EQ(d.sysop_name, "Ivo Brandt");
  EXPECT_EQ(d.system_name, "Lantern Hollow BBS");  // not put in name case
}

TEST(CustomDropFile, StartingValuesAndLocalMode) {
  ScratchDir dir;
  write_file("D.TXT", "yes\n");
  // Without a CustomFileLine nothing is read from D.TXT; that it opened is enough for
  // custom_drop_found, and the fields keep their starting values.
  KitConfig c = read_text("Node 3\nCustomFileName D.TXT\n");
  ASSERT_TRUE(c.custom_drop_found);
  EXPECT_EQ(c.custom_drop.user_name, "Unknown User");
  EXPECT_EQ(c.custom_drop.location, "Unknown Location");
  EXPECT_EQ(c.custom_drop.time_left_minutes, 0);
  EXPECT_EQ(c.custom_drop.node, 3);  // the configuration's node when the file gives none
  EXPECT_FALSE(c.custom_drop.local);
  // LocalMode is here a line type of the custom file, answered by its "yes", and not the keyword
  // of the same name, which would have kept the file from being opened.
  c = read_text("CustomFileName D.TXT\nCustomFileLine LocalMode\n");
  EXPECT_TRUE(c.custom_drop.local);
  EXPECT_EQ(c.custom_drop.baud, 0);
}

TEST(CustomDropFile, TimeFieldsTable) {
  struct Row {
    const char* type;
    const char* line;
    // Whole minutes, the rest dropped: SecondsLeft "10:59" is 659 seconds, so 10, and "1,5,120" is
    // 3600 + 300 + 120 = 4020 seconds, so 67. The large values sit just past 32 bits: 4294967296
    // cut to 32 bits would be 0 and look like time used up.
    int minutes;
    bool used_up = false;  // a time left of 0 or below: the caller's time is used up
  } rows[] = {
      {"MinutesLeft", "45", 45},
      {"MinutesLeft", "1:30", 90},
      {"MinutesLeft", "1.30.59", 90},
      {"HoursLeft", "2", 120},
      {"HoursLeft", "2:59", 120},
      {"SecondsLeft", "2700", 45},
      {"SecondsLeft", "10:59", 10},
      {"SecondsLeft", "1,5,120", 67},
      {"MinutesLeft", "none", 0, true},
      {"SecondsLeft", "99999999999", 32767},  // past what the kit keeps: the most it keeps
      {"MinutesLeft", "2147483648", 32767},   // never wrapped round to below 0
      {"HoursLeft", "4294967296", 32767},
      {"MinutesLeft", "4294967296:4294967296", 32767},
      {"MinutesLeft", "0", 0, true},
      {"MinutesLeft", "-20", 0, true},
      {"MinutesLeft", "-2147483649", 0, true},
  };
  ScratchDir dir;
  for (const auto& r : rows) {
    write_file("T.TXT", std::string(r.line) + "\n");
    const KitConfig c =
        read_text(std::string("CustomFileName T.TXT\nCustomFileLine ") + r.type + "\n");
    EXPECT_EQ(c.custom_drop.time_left_minutes, r.minutes) << r.type << " " << r.line;
    // True even for "none" and for negative values: a time line that was read counts as given,
    // whatever it says.
    EXPECT_TRUE(c.custom_drop.time_given) << r.type << " " << r.line;
    EXPECT_EQ(c.custom_drop.time_used_up, r.used_up) << r.type << " " << r.line;
  }
  // No time line: the time left stays 0, which says nothing of the caller's
  // time (no limit), rather than the time used up.
  write_file("T.TXT", "Mara\n");
  const KitConfig c = read_text("CustomFileName T.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(c.custom_drop.time_left_minutes, 0);
  EXPECT_FALSE(c.custom_drop.time_given);
  EXPECT_FALSE(c.custom_drop.time_used_up);
}

TEST(CustomDropFile, NameCase) {
  struct Row {
    // A word starts after a blank, tab, hyphen, full stop or comma, but not after an apostrophe
    // ("O'neil"); the letters that do not start a word become small.
    const char* in;
    const char* out;
  } rows[] = {
      {"MARA QUILL", "Mara Quill"},
      {"mara\tquill", "Mara\tQuill"},
      {"o'neil-SMITH", "O'neil-Smith"},
      {"st.john,ANNA", "St.John,Anna"},
      {"  lead blank", "  Lead Blank"},
      {"", ""},
      {"123abc", "123abc"},  // a capital only for a letter at a word's start
  };
  for (const auto& r : rows) EXPECT_EQ(name_case(r.in), r.out) << r.in;
}

TEST(CustomDropFile, NameFieldWidths) {
  ScratchDir dir;
  // Longer than the widest field below, so each text has to be cut.
  const std::string first(40, 'a'), last(40, 'b');
  write_file("W.TXT", lines_of({first, last, first, first, first, last, first}));
  const KitConfig c = read_text(
      "CustomFileName W.TXT\nCustomFileLine UserName\nCustomFileLine UserLastName\n"
      "CustomFileLine Alias\nCustomFileLine City\nCustomFileLine SysopName\n"
      "CustomFileLine SysopLastName\nCustomFileLine SystemName\n");
  const DropInfo& d = c.custom_drop;
  // The first name takes 34 of the field's 35 characters and the joining blank the last one, so
  // nothing of the last name fits.
  EXPECT_EQ(d.user_name, "A" + std::string(33, 'a') + " ");  // 34, then " " to 35
  EXPECT_EQ(d.alias, "A" + std::string(34, 'a'));
  EXPECT_EQ(d.location, "A" + std::string(24, 'a'));
  // The same cut in a field of 39: 38 characters of the first name, then the blank.
  EXPECT_EQ(d.sysop_name, "A" + std::string(37, 'a') + " ");
  EXPECT_EQ(d.system_name, std::string(39, 'a'));
}

// A NUL in a text line ends what counts of it, in every text field.
TEST(CustomDropFile, EveryTextFieldEndsAtANul) {
  ScratchDir dir;
  // The length is given because a string built from the literal alone would stop at the NUL and be
  // empty.
  const std::string nul("\0", 1);
  write_file("N.TXT", lines_of({"mara" + nul + "x", "quill" + nul + "y", "wisp" + nul + "z",
                                "port alder" + nul + "w", "ivo" + nul + "v", "kol" + nul + "u",
                                "Lantern" + nul + "t"},
                               "\n"));
  const KitConfig c = read_text(
      "CustomFileName N.TXT\nCustomFileLine UserFirstName\nCustomFileLine UserLastName\n"
      "CustomFileLine Alias\nCustomFileLine City\nCustomFileLine SysopFirstName\n"
      "CustomFileLine SysopLastName\nCustomFileLine SystemName\n");
  const DropInfo& d = c.custom_drop;
  // Each part is cut at its NUL before the two are joined; otherwise the last name would stand
  // behind the NUL and be lost with it.
  EXPECT_EQ(d.user_name, "Mara Quill");
  EXPECT_EQ(d.alias, "Wisp");
  EXPECT_EQ(d.location, "Port Alder");
  EXPECT_EQ(d.sysop_name, "Ivo Kol");
  EXPECT_EQ(d.system_name, "Lantern");
}

TEST(CustomDropFile, LongLineRestIsSkipped) {
  ScratchDir dir;
  // Of the 300 z's 255 are read and the other 45 skipped up to the line feed. The 255 y's fill the
  // read exactly, so only their line feed is left to skip; skipping one line more would swallow
  // "Mara".
  write_file("L.TXT", std::string(300, 'z') + "\n" + std::string(255, 'y') + "\nMara\n");
  const KitConfig c = read_text(
      "CustomFileName L.TXT\nCustomFileLine Ignore\nCustomFileLine Ignore\n"
      "CustomFileLine UserName\n");
  EXPECT_EQ(c.custom_drop.user_name, "Mara");
}

TEST(CustomDropFile, LinesPastTheEndChangeNothing) {
  ScratchDir dir;
  write_file("S.TXT", "mara\n");
  const KitConfig c = read_text(
      "CustomFileName S.TXT\nCustomFileLine UserName\nCustomFileLine UserName\n"
      "CustomFileLine MinutesLeft\n");
  // The second UserName finds no line left, so custom_drop_apply is not called and the first name
  // is not overwritten with an empty one.
  EXPECT_EQ(c.custom_drop.user_name, "Mara");
  EXPECT_EQ(c.custom_drop.time_left_minutes, 0);
}

TEST(CustomDropFile, WhenItIsIgnored) {
  ScratchDir dir;
  write_file("A.TXT", "first\n");
  write_file("B.TXT", "second\n");
  // LocalMode before it: ignored; after it: the file stays open.
  KitConfig c = read_text("LocalMode\nCustomFileName A.TXT\nCustomFileLine UserName\n");
  // Local mode is looked at only when the CustomFileName line is reached, so the order of the two
  // keywords decides.
  EXPECT_FALSE(c.custom_drop_found);
  c = read_text("CustomFileName A.TXT\nLocalMode\nCustomFileLine UserName\n");
  EXPECT_TRUE(c.custom_drop_found);
  EXPECT_EQ(c.custom_drop.user_name, "First");
  // A second CustomFileName while one is open is ignored.
  c = read_text("CustomFileName A.TXT\nCustomFileName B.TXT\nCustomFileLine UserName\n");
  // A.TXT stays the open file, although custom_file_name itself takes the later name.
  EXPECT_EQ(c.custom_drop.user_name, "First");
  // One that cannot be found leaves its lines ignored and a later one may open.
  c = read_text("CustomFileName MISSING.TXT\nCustomFileLine UserName\n");
  EXPECT_FALSE(c.custom_drop_found);
  c = read_text(
      "CustomFileName MISSING.TXT\nCustomFileLine UserName\nCustomFileName B.TXT\n"
      "CustomFileLine UserName\n");
  // The UserName line before B.TXT was opened is not kept for later, so the one after it gets
  // B.TXT's first line.
  EXPECT_EQ(c.custom_drop.user_name, "Second");
}

TEST(CustomDropFile, SysopAndSystemNameKeywordsWinWhereverTheyStand) {
  ScratchDir dir;
  write_file("N.TXT", lines_of({"custom sysop", "Custom BBS"}));
  // SysopName stands before the custom file's lines and SystemName after them; both win because
  // they are copied over the drop data once the whole file has been read.
  const KitConfig c = read_text(
      "SysopName Ivo Brandt\nCustomFileName N.TXT\nCustomFileLine SysopName\n"
      "CustomFileLine SystemName\nSystemName Lantern\n");
  EXPECT_EQ(c.custom_drop.sysop_name, "Ivo Brandt");
  EXPECT_EQ(c.custom_drop.system_name, "Lantern");
}

#ifdef _WIN32
// The POSIX calls, as the Windows run time has them.
int setenv(const char* name, const char* value, int) {
  return _putenv_s(name, value);
}
// An empty value makes _putenv_s remove the variable, which is what unsetenv does.
int unsetenv(const char* name) {
  return _putenv_s(name, "");
}
#endif

// Clears the variables that open_custom_file searches, before the test so that the machine's own
// settings cannot lead to another file, and after it so that the test's directories do not reach
// later tests.
struct EnvGuard {
  std::vector<std::string> names{"RA", "QUICK", "PCB", "BBS"};
  EnvGuard() {
    for (const auto& n : names) unsetenv(n.c_str());
  }
  ~EnvGuard() {
    for (const auto& n : names) unsetenv(n.c_str());
  }
};

TEST(CustomDropFile, SearchOrder) {
  ScratchDir dir;
  EnvGuard env;
  // Each file holds the name of its own directory, so the user name read from it tells which one
  // was opened.
  for (const char* d : {"bbs", "ra", "quick", "pcb", "bbsenv"})
    write_file(dir.file(std::string(d) + "/C.TXT"), std::string(d) + "\n");
  write_file("C.TXT", "current\n");
  setenv("RA", dir.file("ra").c_str(), 1);
  setenv("QUICK", dir.file("quick").c_str(), 1);
  setenv("PCB", dir.file("pcb").c_str(), 1);
  setenv("BBS", dir.file("bbsenv").c_str(), 1);
  const std::string lines = "CustomFileName C.TXT\nCustomFileLine UserName\n";
  // `before` goes in front of the CustomFileName line because the search runs when that line is
  // met; a BBSDir after it would come too late.
  auto who = [&](const std::string& before) {
    return read_text(before + lines).custom_drop.user_name;
  };
  EXPECT_EQ(who("BBSDir " + dir.file("bbs") + "\n"), "Bbs");
  EXPECT_EQ(who(""), "Current");
  // From here the place that won last is taken away each time, so the next in the order must
  // answer.
  std::filesystem::remove("C.TXT");
  EXPECT_EQ(who(""), "Ra");
  unsetenv("RA");
  EXPECT_EQ(who(""), "Quick");
  unsetenv("QUICK");
  EXPECT_EQ(who(""), "Pcb");
  unsetenv("PCB");
  EXPECT_EQ(who(""), "Bbsenv");
  unsetenv("BBS");
  // With the variables gone and the current directory's copy removed, no place is left to search,
  // although the files still exist in their directories.
  EXPECT_FALSE(read_text(lines).custom_drop_found);
  // The name is matched without regard to case.
  write_file("c.txt", "lower\n");
  EXPECT_EQ(who(""), "Lower");
}

TEST(CustomDropFile, ReadDropFileGivesItFirst) {
  ScratchDir dir;
  write_file("C.TXT", "mara quill\n45\n");
  // A competing drop file in the same directory with another user and another time, so the checks
  // below show which of the two was taken.
  write_file("DOOR32.SYS",
             lines_of({"2", "7", "38400", "BBS", "1", "Other", "O", "10", "5", "1", "1"}));
  const KitConfig c =
      read_text("CustomFileName C.TXT\nCustomFileLine UserName\nCustomFileLine MinutesLeft\n");
  DropInfo d;
  std::string error;
  ASSERT_TRUE(
      read_drop_file(c.bbs_dir, c.custom_drop_found ? &c.custom_drop : nullptr, 1, d, error))
      << error;
  EXPECT_EQ(d.format, "custom");
  EXPECT_EQ(d.user_name, "Mara Quill");
  EXPECT_EQ(d.time_left_minutes, 45);
  EXPECT_TRUE(write_back_drop_file(d, 10));  // nothing to write back
  // The custom file is the same byte for byte: the new time of 10 minutes was not written into it.
  EXPECT_EQ(read_file("C.TXT"), "mara quill\n45\n");
}

}  // namespace
