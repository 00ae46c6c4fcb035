// Tests of the drop file readers: each format from a fixture in its published
// layout, the broken files, the search order and the write-back at exit.
#include "kit/dropfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "kit/config.h"
#include "platform/file_calls.h"
#include "platform/path_text.h"
#include "platform/stream.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The end goes after the last line too, so a file built here closes with a line end and an empty
// list gives an empty file. Cases that need a last line without its end cut it off themselves.
std::string join(const Lines& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// DOOR.SYS, 52 lines, a remote caller on COM2.
Lines door_sys_52() {
  return {"COM2:",
          "28800",
          "8",
          "3",
          "38400",
          "Y",
          "N",
          "Y",
          "Y",
          "Mara Quill",
          "Port Alder, OR",
          "503 555-0147",
          "503 555-0148",
          "X",
          "50",
          "212",
          "03/07/95",
          "2700",
          "45",
          "GR",
          "24",
          "N",
          "ABC",
          "1",
          "12/31/99",
          "117",
          "Z",
          "4",
          "19",
          "0",
          "2048",
          "08/14/71",
          "C:\\LANTERN\\MAIN\\",
          "C:\\LANTERN\\GEN\\",
          "Ivo Brandt",
          "Wisp",
          "04:30",
          "Y",
          "N",
          "Y",
          "7",
          "0",
          "03/01/95",
          "19:42",
          "21:05",
          "99",
          "0",
          "312",
          "4120",
          "likes trivia",
          "37",
          "58"};
}

// `n` must not exceed the fixture's length: resize would otherwise pad with empty lines instead of
// cutting. The list comes by value, so the caller's fixture stays whole.
Lines first_lines(Lines l, std::size_t n) {
  l.resize(n);
  return l;
}

// `n` counts from 1, as the error messages do, and must lie within the list: 0 or a number past
// the end would write outside the vector. As a changed copy is returned, calls nest, and the
// innermost change is made first.
Lines with_line(Lines l, std::size_t n, const std::string& text) {
  l[n - 1] = text;
  return l;
}

Lines door32_sys() {
  return {"2", "7", "38400", "Lantern BBS 1.2", "117", "Mara Quill", "Wisp", "50", "45", "1", "3"};
}

Lines dorinfo_def() {
  return {"LANTERN HOLLOW BBS",
          "IVO",
          "BRANDT",
          "COM2",
          "38400 BAUD,N,8,1",
          "0",
          "MARA",
          "QUILL",
          "PORT ALDER, OR",
          "1",
          "50",
          "45",
          "-1"};
}

Lines chain_txt() {
  return {"117",
          "WISP",
          "Mara Quill",
          "",
          "24",
          "F",
          "      0.00",
          "03/07/95",
          "80",
          "25",
          "50",
          "0",
          "0",
          "1",
          "1",
          "    2700.00",
          "D:\\BBS\\GFILES\\",
          "D:\\BBS\\DATA\\",
          "950307.LOG",
          "28800",
          "2",
          "Lantern Hollow BBS",
          "Ivo Brandt",
          "70920",
          "312",
          "312",
          "4",
          "4120",
          "19",
          "8N1"};
}

Lines sfdoors_dat() {
  return {"117",
          "Mara Quill",
          "X",
          "Mara",
          "28800",
          "2",
          "45",
          "71232",
          "C:\\SF\\",
          "TRUE",
          "50",
          "4",
          "19",
          "60",
          "70920",
          "0",
          "FALSE",
          "FALSE",
          "FALSE",
          "38400",
          "TRUE",
          "1",
          "1",
          "3",
          "20",
          "0",
          "500000",
          "0",
          "312",
          "4120",
          "503-555-0147",
          "Port Alder, OR"};
}

Lines callinfo_bbs() {
  return {"Mara Quill",
          "4",
          "Port Alder, OR",
          "50",
          "45",
          "COLOR",
          "X",
          "117",
          "0",
          "19:42",
          "19:42 03/07/95",
          "ACE",
          "0",
          "20",
          "0",
          "2048",
          "503-555-0147",
          "03/07/95 19:42",
          "NOVICE",
          "All",
          "03/01/95",
          "212",
          "23",
          "1290",
          "4",
          "19",
          "8",
          "REMOTE",
          "COM2",
          "08/14/71",
          "38400",
          "FALSE",
          "Normal Connection",
          "03/07/95 19:43",
          "3",
          "0"};
}

// --- EXITINFO.BBS, built byte by byte (little-endian Words, Pascal strings) ---

void put_word(std::string& b, std::size_t at, uint16_t v) {
  // Low byte first, matching the reader's get_le16: 19200 is 0x4B00, so byte `at` gets 0x00 and
  // the next one 0x4B.
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A String[max] at `at`: the length byte, the characters, NUL padding.
void put_pascal(std::string& b, std::size_t at, std::size_t max, const std::string& s) {
  // A text longer than the field is cut to it, so the neighbouring field is never overwritten. The
  // padding is whatever the buffer already holds: zeros in a new record, but the old tail when a
  // shorter name replaces a longer one. The length byte keeps that tail out of the result.
  const std::size_t n = std::min(s.size(), max);
  b[at] = static_cast<char>(n);
  std::memcpy(&b[at + 1], s.data(), n);
}

// RA 2.x, 2363 bytes.
std::string exitinfo_ra2() {
  // The size alone makes the reader take this as the RA 2.x layout, so it has to stay exactly this
  // or more. Bytes not set below are zero and read as flags that are off or empty strings.
  std::string b(2363, '\0');
  put_word(b, 0, 19200);                     // 0x000 Baud
  put_pascal(b, 6, 35, "Wisp");              // 0x006 SysInfo.LastCaller
  put_pascal(b, 241, 35, "Mara Quill");      // 0x0F1 User.Name
  put_pascal(b, 277, 25, "Port Alder, OR");  // 0x115 User.Location
  put_pascal(b, 507, 35, "Wisp");            // 0x1FB User.Handle
  b[675] = static_cast<char>(8 | 4 | 2);     // 0x2A3 Attribute: ANSI, more prompt, clear screen
  // DoesAVT at offset 2275 stays 0 here, so AVATAR is found through this bit alone; a later row
  // turns the two round.
  b[676] = 2;                                // 0x2A4 Attribute2: AVATAR
  put_word(b, 691, 50);                      // 0x2B3 User.Security
  // One more than the default of 24, so the check fails if the word at this offset is not the one
  // read.
  put_word(b, 723, 25);                      // 0x2D3 User.ScreenLength
  put_word(b, 1293, 45);                     // 0x50D TimeLimit, minutes
  b[2276] = 0;                               // 0x8E4 RIPmode off
  return b;
}

// The basic RA 1.x record, 476 bytes.
std::string exitinfo_old() {
  // Below 2363 bytes the reader takes the older branch, with its own offsets for attribute,
  // security, screen length and time, and it leaves the alias, AVATAR and RIP alone. Security 30
  // and 20 minutes differ from the RA 2.x fixture, so the two layouts can't be mistaken for each
  // other.
  std::string b(476, '\0');
  put_word(b, 0, 2400);                      // Baud
  put_pascal(b, 241, 35, "Mara Quill");      // Name
  put_pascal(b, 277, 25, "Port Alder, OR");  // City
  b[360] = 8;                                // Attrib: ANSI only
  put_word(b, 373, 30);                      // SecLvl
  put_word(b, 389, 24);                      // ScreenLength
  put_word(b, 435, 20);                      // TimeLimit, minutes
  return b;
}

// The whole path of a file in the current directory, as the reader names it.
std::string here(const std::string& name) {
  // The tests write by bare name into the current directory, while the reader reports whole paths
  // in `path` and in its messages; this turns the one into the other for comparison.
  return (std::filesystem::current_path() / name).string();
}

// The rows fill this by position, so the order of the members is part of the table. The four flags
// run local, ansi, avatar, rip; swapping two of them would still compile and quietly change what
// the rows demand.
struct Expect {
  std::string format, user, alias, location;
  int minutes = 0, node = 0;
  bool local = false, ansi = false, avatar = false, rip = false;
  int screen_length = 24, security = 0;
  std::string sysop, system;
};

// One file set and what reading it must give. The first entry of `files` is the one the reader is
// expected to choose, since its path is compared with the result; later entries are companions or
// lower-ranking files.
struct FormatRow {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name and bytes
  int node;
  Expect e;
  // For values only some formats carry, such as port, speed or line count. Left empty it converts
  // to false and the loop skips it.
  std::function<void(const DropInfo&)> more = nullptr;
};

// These are EXPECTs, so one run lists all the fields that differ; the caller's SCOPED_TRACE says
// which row they belong to.
void check(const DropInfo& d, const Expect& e) {
  EXPECT_EQ(d.format, e.format);
  EXPECT_EQ(d.user_name, e.user);
  EXPECT_EQ(d.alias, e.alias);
  EXPECT_EQ(d.location, e.location);
  EXPECT_EQ(d.time_left_minutes, e.minutes);
  EXPECT_EQ(d.node, e.node);
  EXPECT_EQ(d.local, e.local);
  EXPECT_EQ(d.ansi, e.ansi);
  EXPECT_EQ(d.avatar, e.avatar);
  EXPECT_EQ(d.rip, e.rip);
  EXPECT_EQ(d.screen_length, e.screen_length);
  EXPECT_EQ(d.security, e.security);
  EXPECT_EQ(d.sysop_name, e.sysop);
  EXPECT_EQ(d.system_name, e.system);
}

TEST(DropFile, EachFormatInItsPublishedLayout) {
  const Expect door_sys{
      "DOOR.SYS", "Mara Quill", "Wisp", "Port Alder, OR", 45, 3, false, true, false,
      false,      24,           50,     "Ivo Brandt",     ""};
  const std::vector<FormatRow> rows = {
      {"DOOR.SYS, 52 lines", {{"DOOR.SYS", join(door_sys_52())}}, 1, door_sys,
       [](const DropInfo& d) {
         EXPECT_EQ(d.com_port, 2);
         EXPECT_EQ(d.baud, 38400);
         EXPECT_EQ(d.line_count, 52);
       }},
      {"DOOR.SYS, the original 31 lines with line 5 Y",
       {{"DOOR.SYS", join(with_line(first_lines(door_sys_52(), 31), 5, "Y"))}}, 1,
       {"DOOR.SYS", "Mara Quill", "", "Port Alder, OR", 45, 3, false, true, false, false, 24, 50,
        "", ""},
       [](const DropInfo& d) {
         EXPECT_EQ(d.baud, 19200);  // locked at 19200
         EXPECT_EQ(d.line_count, 31);
       }},
      {"DOOR.SYS, line 5 N takes the connect rate",
       {{"DOOR.SYS", join(with_line(door_sys_52(), 5, "N"))}}, 1, door_sys,
       [](const DropInfo& d) { EXPECT_EQ(d.baud, 28800); }},
      {"DOOR.SYS, LF line ends, WWIV's COM1 without colon, RIP",
       {{"door.sys", join(with_line(with_line(door_sys_52(), 1, "COM1"), 20, "RIP"), "\n")}}, 1,
       {"DOOR.SYS", "Mara Quill", "Wisp", "Port Alder, OR", 45, 3, false, true, false, true, 24, 50,
        "Ivo Brandt", ""}},
      {"DOOR.SYS, local, no graphics, no final line end",
       {{"DOOR.SYS", [] {
           std::string s = join(with_line(with_line(door_sys_52(), 1, "COM0:"), 20, "NG"));
           s.resize(s.size() - 2);
           return s;
         }()}},
       1,
       {"DOOR.SYS", "Mara Quill", "Wisp", "Port Alder, OR", 45, 3, true, false, false, false, 24,
        50, "Ivo Brandt", ""},
       [](const DropInfo& d) {
         EXPECT_EQ(d.baud, 0);
         EXPECT_EQ(d.line_count, 52);
       }},
      {"DOOR32.SYS, telnet", {{"DOOR32.SYS", join(door32_sys())}}, 1,
       {"DOOR32.SYS", "Mara Quill", "Wisp", "", 45, 3, false, true, false, false, 24, 50, "", ""},
       [](const DropInfo& d) {
         EXPECT_EQ(d.comm_type, 2);
         EXPECT_EQ(d.comm_handle, 7);
         EXPECT_EQ(d.baud, 38400);
       }},
      {"door32.sys in lower case, local, AVATAR",
       {{"door32.sys", join(with_line(with_line(with_line(door32_sys(), 1, "0"), 2, "-1"), 10,
                                      "2"),
                            "\n")}},
       1, {"DOOR32.SYS", "Mara Quill", "Wisp", "", 45, 3, true, true, true, false, 24, 50, "", ""},
       [](const DropInfo& d) {
         EXPECT_EQ(d.comm_type, 0);
         EXPECT_EQ(d.comm_handle, -1);
       }},
      {"DOOR32.SYS, RIP emulation", {{"DOOR32.SYS", join(with_line(door32_sys(), 10, "3"))}}, 1,
       {"DOOR32.SYS", "Mara Quill", "Wisp", "", 45, 3, false, true, false, true, 24, 50, "", ""}},
      {"DORINFO3.DEF for node 3", {{"DORINFO3.DEF", join(dorinfo_def())}}, 3,
       {"DORINFO3.DEF", "MARA QUILL", "", "PORT ALDER, OR", 45, 3, false, true, false, false, 24,
        50, "IVO BRANDT", "LANTERN HOLLOW BBS"},
       [](const DropInfo& d) {
         // The speed line is \"38400 BAUD,N,8,1\": the digits are taken and the rest of the line
         // is ignored.
         EXPECT_EQ(d.com_port, 2);
         EXPECT_EQ(d.baud, 38400);
       }},
      {"DORINFO1.DEF as the fall-back, 12 lines, local, WWIV's whole sysop name",
       {{"DORINFO1.DEF",
         join(with_line(with_line(with_line(with_line(first_lines(dorinfo_def(), 12), 2,
                                                      "IVO BRANDT"),
                                            3, ""),
                                  4, "COM0"),
                        5, "0 BAUD,N,8,1"))}},
       5,
       {"DORINFO1.DEF", "MARA QUILL", "", "PORT ALDER, OR", 45, 5, true, true, false, false, 24,
        50, "IVO BRANDT", "LANTERN HOLLOW BBS"}},
      {"DORINFO graphics 2 is ANSI, not AVATAR",
       {{"DORINFO1.DEF", join(with_line(dorinfo_def(), 10, "2"))}}, 1,
       {"DORINFO1.DEF", "MARA QUILL", "", "PORT ALDER, OR", 45, 1, false, true, false, false, 24,
        50, "IVO BRANDT", "LANTERN HOLLOW BBS"}},
      {"DORINFO graphics 0 is plain, no last name",
       {{"DORINFO1.DEF", join(with_line(with_line(dorinfo_def(), 10, "0"), 8, ""))}}, 1,
       {"DORINFO1.DEF", "MARA", "", "PORT ALDER, OR", 45, 1, false, false, false, false, 24, 50,
        "IVO BRANDT", "LANTERN HOLLOW BBS"}},
      {"DORINFOC.DEF for node 12", {{"dorinfoc.def", join(dorinfo_def())}, {"DORINFO1.DEF", ""}},
       12,
       {"DORINFOC.DEF", "MARA QUILL", "", "PORT ALDER, OR", 45, 12, false, true, false, false, 24,
        50, "IVO BRANDT", "LANTERN HOLLOW BBS"}},
      {"CHAIN.TXT", {{"CHAIN.TXT", join(chain_txt())}}, 4,
       {"CHAIN.TXT", "Mara Quill", "WISP", "", 45, 4, false, true, false, false, 25, 50,
        "Ivo Brandt", "Lantern Hollow BBS"},
       [](const DropInfo& d) {
         EXPECT_EQ(d.baud, 28800);
         EXPECT_EQ(d.com_port, 2);
       }},
      {"CHAIN.TXT, local keyboard",
       {{"chain.txt", join(with_line(with_line(chain_txt(), 15, "0"), 20, "KB"), "\n")}}, 4,
       {"CHAIN.TXT", "Mara Quill", "WISP", "", 45, 4, true, true, false, false, 25, 50,
        "Ivo Brandt", "Lantern Hollow BBS"}},
      {"SFDOORS.DAT, 32 lines", {{"SFDOORS.DAT", join(sfdoors_dat())}}, 1,
       {"SFDOORS.DAT", "Mara Quill", "", "Port Alder, OR", 45, 3, false, true, false, false, 24,
        50, "", ""}},
      {"SFMAIN.DAT, 39 lines with RIP, local", [] {
         Lines l = with_line(sfdoors_dat(), 5, "0");
         // Seven more lines take the file from 32 to 39. The row expects RIP on, which the 32-line
         // row does not, so the flag has to come from this added part.
         for (const char* s : {"60", "TRUE", "FALSE", "32767", "3", "760", "00-00-80"})
           l.push_back(s);
         return std::vector<std::pair<std::string, std::string>>{{"SFMAIN.DAT", join(l)}};
       }(),
       1,
       {"SFMAIN.DAT", "Mara Quill", "", "Port Alder, OR", 45, 3, true, true, false, true, 24, 50,
        "", ""}},
      {"CALLINFO.BBS", {{"CALLINFO.BBS", join(callinfo_bbs())}}, 1,
       {"CALLINFO.BBS", "Mara Quill", "", "Port Alder, OR", 45, 3, false, true, false, false, 23,
        50, "", ""},
       [](const DropInfo& d) {
         EXPECT_EQ(d.com_port, 2);
         EXPECT_EQ(d.baud, 38400);
       }},
      {"CALLINFO.BBS, local MONO",
       {{"CALLINFO.BBS", join(with_line(with_line(callinfo_bbs(), 2, "5"), 6, "MONO"))}}, 1,
       {"CALLINFO.BBS", "Mara Quill", "", "Port Alder, OR", 45, 3, true, false, false, false, 23,
        50, "", ""}},
      {"EXITINFO.BBS, RA 2.x with DORINFO1.DEF beside it",
       {{"EXITINFO.BBS", exitinfo_ra2()}, {"DORINFO1.DEF", join(dorinfo_def())}}, 6,
       {"EXITINFO.BBS", "Mara Quill", "Wisp", "Port Alder, OR", 45, 6, false, true, true, false, 25,
        50, "IVO BRANDT", "LANTERN HOLLOW BBS"},
       [](const DropInfo& d) {
         // DORINFO1.DEF says 38400 and writes the caller in capitals, yet the record's 19200 and
         // \"Mara Quill\" stand. From the second file the reader takes just the board's name, the
         // sysop and the port, here COM2.
         EXPECT_EQ(d.baud, 19200);
         EXPECT_EQ(d.com_port, 2);
         EXPECT_TRUE(d.page_pausing);
         EXPECT_TRUE(d.screen_clearing);
       }},
      {"EXITINFO.BBS, basic RA 1.x record alone", {{"exitinfo.bbs", exitinfo_old()}}, 0,
       {"EXITINFO.BBS", "Mara Quill", "", "Port Alder, OR", 20, 1, false, true, false, false, 24,
        30, "", ""},
       [](const DropInfo& d) {
         EXPECT_EQ(d.baud, 2400);
         // The attribute byte is 8, so the test for bit value 4 gives false. The row also asks for
         // node 0, which the reader raises to 1.
         EXPECT_FALSE(d.page_pausing);
       }},
      {"EXITINFO.BBS, local by baud 0, RIP mode", [] {
         // Both attribute bytes are cleared so that the flags further back have to do the work
         // alone: DoesAVT gives AVATAR, and RIPmode gives RIP and, with it, ANSI. No DORINFO1.DEF
         // lies beside the record, so sysop and board name stay empty.
         std::string b = exitinfo_ra2();
         put_word(b, 0, 0);
         b[675] = 0;   // no ANSI bit: RIP implies it
         b[676] = 0;
         b[2275] = 1;  // DoesAVT
         b[2276] = 1;  // RIPmode
         return std::vector<std::pair<std::string, std::string>>{{"EXITINFO.BBS", b}};
       }(),
       1,
       {"EXITINFO.BBS", "Mara Quill", "Wisp", "Port Alder, OR", 45, 1, true, true, true, true, 25,
        50, "", ""}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new directory for each row, because the search takes the first format in its order: a
    // DOOR.SYS left from an earlier row would hide the CHAIN.TXT of a later one.
    ScratchDir dir;
    for (const auto& [name, bytes] : r.files) write_file(name, bytes);
    KitConfig config;
    DropInfo d;
    std::string error;
    // An ASSERT, as the checks below mean nothing on an unfilled result. It leaves the whole test,
    // so rows after a failing one are not run.
    ASSERT_TRUE(read_drop_file(config.bbs_dir, nullptr, r.node, d, error)) << error;
    EXPECT_EQ(error, "");
    check(d, r.e);
#ifdef _WIN32  // names are found without regard to case, and so they are spelt as asked for
    EXPECT_EQ(upper_ascii(d.path), upper_ascii(here(r.files.front().first)));
#else
    EXPECT_EQ(d.path, here(r.files.front().first));
#endif
    if (r.more) r.more(d);
  }
}

// `message` is the text after \"<path>: \" and is compared in full, so a change of wording in a
// reader has to be made here as well.
struct BrokenRow {
  const char* name;
  std::string file, bytes;
  std::string message;  // what the error must say, after the file's path
};

TEST(DropFile, BrokenFilesGiveFalseWithAClearMessage) {
  // Kept out of the table because this file must be read, not refused; it is used after the loop.
  // The reader holds the length of 200 to 35, then cuts at the first NUL, which leaves the ten
  // characters of \"Mara Quill\".
  std::string long_name_byte = exitinfo_ra2();
  long_name_byte[241] = static_cast<char>(200);  // a length past the field
  const std::vector<BrokenRow> rows = {
      {"DOOR.SYS with 30 lines", "DOOR.SYS", join(first_lines(door_sys_52(), 30)),
       "only 30 lines; DOOR.SYS needs at least 31"},
      {"empty DOOR.SYS", "DOOR.SYS", "", "only 0 lines; DOOR.SYS needs at least 31"},
      {"DOOR.SYS of another layout", "DOOR.SYS", join(with_line(door_sys_52(), 1, "Mara Quill")),
       "line 1 is \"Mara Quill\", not a serial port such as COM1: (not the GAP layout)"},
      {"DOOR.SYS without time", "DOOR.SYS", join(with_line(door_sys_52(), 19, "lots")),
       "line 19 (minutes left) is not a number: \"lots\""},
      {"DOOR.SYS without a user name", "DOOR.SYS",
       join(with_line(first_lines(door_sys_52(), 31), 10, "")),
       "line 10 (the user's name) is empty"},
      {"DOOR32.SYS with 10 lines", "DOOR32.SYS", join(first_lines(door32_sys(), 10)),
       "only 10 lines; DOOR32.SYS needs at least 11"},
      {"DOOR32.SYS comm type 5", "DOOR32.SYS", join(with_line(door32_sys(), 1, "5")),
       "line 1 (comm type) is 5, not 0, 1 or 2"},
      {"DOOR32.SYS emulation not a number", "DOOR32.SYS", join(with_line(door32_sys(), 10, "ANSI")),
       "line 10 (emulation) is not a number: \"ANSI\""},
      {"DORINFO1.DEF with 11 lines", "DORINFO1.DEF", join(first_lines(dorinfo_def(), 11)),
       "only 11 lines; DORINFO1.DEF needs at least 12"},
      {"CHAIN.TXT with 22 lines", "CHAIN.TXT", join(first_lines(chain_txt(), 22)),
       "only 22 lines; CHAIN.TXT needs at least 23"},
      {"CHAIN.TXT seconds missing", "CHAIN.TXT", join(with_line(chain_txt(), 16, "")),
       "line 16 (seconds left) is not a number: \"\""},
      {"SFDOORS.DAT with 31 lines", "SFDOORS.DAT", join(first_lines(sfdoors_dat(), 31)),
       "only 31 lines; SFDOORS.DAT needs at least 32"},
      {"SFDOORS.DAT ANSI line", "SFDOORS.DAT", join(with_line(sfdoors_dat(), 10, "1")),
       "line 10 (ANSI) is \"1\", neither TRUE nor FALSE"},
      {"CALLINFO.BBS shifted by a doubled baud line", "CALLINFO.BBS",
       [] {
         Lines l = callinfo_bbs();
         l.insert(l.begin() + 2, "3");
         return join(l);
       }(),
       "line 4 (security) is not a number: \"Port Alder, OR\""},
      {"CALLINFO.BBS colour line", "CALLINFO.BBS", join(with_line(callinfo_bbs(), 6, "ANSI")),
       "line 6 (COLOR or MONO) is \"ANSI\""},
      {"EXITINFO.BBS too short", "EXITINFO.BBS", std::string(451, '\0'),
       "451 bytes, shorter than any EXITINFO.BBS layout (at least 452)"},
      {"EXITINFO.BBS without a name", "EXITINFO.BBS", std::string(2363, '\0'),
       "the user's name (offset 241) is empty"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ScratchDir dir;
    write_file(r.file, r.bytes);
    KitConfig config;
    DropInfo d;
    // A mark to show that a failed read leaves the caller's values alone. It matters most for
    // EXITINFO.BBS without a name: read_exitinfo_bbs has already stored an empty user name by the
    // time it gives up, so read_drop_file must keep that half-filled result to itself.
    d.user_name = "untouched";
    std::string error;
    FailureKind kind = FailureKind::none;
    EXPECT_FALSE(read_drop_file(config.bbs_dir, nullptr, 1, d, error, &kind));
    EXPECT_EQ(error, here(r.file) + ": " + r.message);
    // Malformed covers too short, wrong layout and missing fields alike; a caller can tell these
    // from a file that is absent or would not open without looking at the text.
    EXPECT_EQ(kind, FailureKind::malformed);
    EXPECT_EQ(d.user_name, "untouched");
  }
  // A length byte past its field is read as the field's length, never beyond it.
  ScratchDir dir;
  write_file("EXITINFO.BBS", long_name_byte);
  KitConfig config;
  DropInfo d;
  std::string error;
  ASSERT_TRUE(read_drop_file(config.bbs_dir, nullptr, 1, d, error)) << error;
  EXPECT_EQ(d.user_name.size(), 10u);  // "Mara Quill" and its NUL padding cut at the NUL
}

TEST(DropFile, NoneFound) {
  ScratchDir dir;
  KitConfig config;
  // This folder is never created. A BBSDir that does not exist has to count as one without a drop
  // file, with the kind `missing`, and the search still goes on to the current directory.
  config.bbs_dir = dir.file("node1");
  DropInfo d;
  std::string error;
  FailureKind kind = FailureKind::none;
  EXPECT_FALSE(read_drop_file(config.bbs_dir, nullptr, 1, d, error, &kind));
  EXPECT_EQ(kind, FailureKind::missing);
  // The whole text is compared, with the formats in their search order, so adding a format or
  // moving one means changing this line too.
  EXPECT_EQ(error, "no drop file found in " + dir.file("node1") +
                       " or the current directory (looked for DOOR32.SYS, DOOR.SYS, "
                       "EXITINFO.BBS, DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS)");
  config.bbs_dir.clear();
  EXPECT_FALSE(read_drop_file(config.bbs_dir, nullptr, 1, d, error));
  EXPECT_NE(error.find("no drop file found in the current directory"), std::string::npos);
  // A directory named like a drop file is not one.
  std::filesystem::create_directory("DOOR.SYS");
  EXPECT_FALSE(read_drop_file(config.bbs_dir, nullptr, 1, d, error, &kind));
  EXPECT_NE(error.find("no drop file found"), std::string::npos);
  EXPECT_EQ(kind, FailureKind::missing);
}

// A drop file found but not opened says so with the open's kind, which a
// caller tells from a missing or a malformed file without reading the text,
// and with the system's reason for the sysop (a refusal, or the process's
// limit of open files reached).
TEST(DropFile, OneThatDoesNotOpenGivesTheOpensKind) {
  ScratchDir dir;
  // Two errors that must end up as different kinds: a permission refusal concerns this file, while
  // running out of descriptors is a fault of the process and counts as io.
  const struct {
    int error;
    FailureKind kind;
  } cases[] = {{EACCES, FailureKind::refused}, {EMFILE, FailureKind::io}};
  for (const auto& c : cases) {
    // One text format and the binary one, since EXITINFO.BBS opens its file in its own reader and
    // not through DropLines; both must word the failure alike.
    for (const char* name : {"DOOR.SYS", "EXITINFO.BBS"}) {
      SCOPED_TRACE(std::string(name) + " " + std::strerror(c.error));
      // The bytes do not fit EXITINFO.BBS, which does no harm: the open fails before anything is
      // read.
      write_file(name, join(door_sys_52()));
      KitConfig config;
      DropInfo d;
      std::string error;
      FailureKind kind = FailureKind::none;
      FaultyFiles disk;
      disk.fail(FileOp::open, 1, c.error);
      set_file_calls(&disk);
      // The result goes into a variable so that the faulty calls are taken out before the checks
      // and the remove below run, and before `disk` goes out of scope while still installed.
      const bool read = read_drop_file(config.bbs_dir, nullptr, 1, d, error, &kind);
      set_file_calls(nullptr);
      EXPECT_FALSE(read);
      EXPECT_EQ(error,
                here(name) + ": cannot be opened for reading (" + std::strerror(c.error) + ")");
      EXPECT_EQ(kind, c.kind);
      // DOOR.SYS ranks before EXITINFO.BBS, so if it stayed the next name would never be reached.
      std::filesystem::remove(name);
    }
  }
}

// Files pile up through the test and are never removed: each new one ranks above those already
// there, so it must take over at once. The caller's name in each file (F7 down to F1, then B7 and
// B8) tells which one was read.
TEST(DropFile, SearchOrder) {
  ScratchDir dir;
  auto door_sys_named = [](const std::string& name) {
    return join(with_line(door_sys_52(), 10, name));
  };
  auto door32_named = [](const std::string& name) {
    return join(with_line(door32_sys(), 6, name));
  };
  KitConfig config;
  // The closing slash is deliberate input: a BBSDir written with one has to work as well as one
  // without. Nothing lies in this folder until the last steps, so the first reads fall through to
  // the current directory.
  config.bbs_dir = dir.file("bbs") + "/";
  // Format and caller in one string, so a wrong choice shows which file was taken instead. The
  // node matters only for the DORINFO names.
  auto who = [&](int node = 1) {
    DropInfo d;
    std::string error;
    EXPECT_TRUE(read_drop_file(config.bbs_dir, nullptr, node, d, error)) << error;
    return d.format + " " + d.user_name;
  };
  // Every format in the current directory, one by one from the last in order.
  write_file("CALLINFO.BBS", join(with_line(callinfo_bbs(), 1, "F7")));
  EXPECT_EQ(who(), "CALLINFO.BBS F7");
  write_file("SFDOORS.DAT", join(with_line(sfdoors_dat(), 2, "F6")));
  EXPECT_EQ(who(), "SFDOORS.DAT F6");
  write_file("CHAIN.TXT", join(with_line(chain_txt(), 3, "F5")));
  EXPECT_EQ(who(), "CHAIN.TXT F5");
  write_file("DORINFO1.DEF", join(with_line(with_line(dorinfo_def(), 7, "F4"), 8, "")));
  EXPECT_EQ(who(), "DORINFO1.DEF F4");
  write_file("DORINFO2.DEF", join(with_line(with_line(dorinfo_def(), 7, "N2"), 8, "")));
  // Node 2 has a file under its own number and takes it; node 3 has none and falls back to
  // DORINFO1.DEF, though DORINFO2.DEF is there too.
  EXPECT_EQ(who(2), "DORINFO2.DEF N2");
  EXPECT_EQ(who(3), "DORINFO1.DEF F4");
  {
    std::string b = exitinfo_ra2();
    // Writing \"F3\" over \"Mara Quill\" leaves \"ra Quill\" behind in the field, but the length
    // byte is now 2, so just the two characters are read.
    put_pascal(b, 241, 35, "F3");
    write_file("EXITINFO.BBS", b);
  }
  EXPECT_EQ(who(), "EXITINFO.BBS F3");
  write_file("DOOR.SYS", door_sys_named("F2"));
  EXPECT_EQ(who(), "DOOR.SYS F2");
  write_file("DOOR32.SYS", door32_named("F1"));
  EXPECT_EQ(who(), "DOOR32.SYS F1");
  // BBSDir before the current directory, whatever the formats.
  write_file(dir.file("bbs/callinfo.bbs"), join(with_line(callinfo_bbs(), 1, "B7")));
  // The lowest-ranking format in BBSDir beats DOOR32.SYS, the highest, in the current directory:
  // the folder is settled before the format.
  EXPECT_EQ(who(), "CALLINFO.BBS B7");
  // Two spellings of one name: the exact one first.
  write_file(dir.file("bbs/CALLINFO.BBS"), join(with_line(callinfo_bbs(), 1, "B8")));
  // Where the file system ignores letter case, this write replaced the first file instead of
  // adding a second, and the answer is B8 either way.
  EXPECT_EQ(who(), "CALLINFO.BBS B8");
}

// Declared ahead of its definition among the write-back tests, since tests before that point call
// it too.
DropInfo read_here();

// True where the file system tells DOOR.SYS and door.sys apart.
bool names_keep_case() {
  // Makes a lower-case file and asks for it in capitals. It has to run after a ScratchDir is set
  // up, as it writes into the current directory.
  write_file("case.probe", "");
  const bool apart = !std::filesystem::exists("CASE.PROBE");
  std::filesystem::remove("case.probe");
  return apart;
}

// A BBS writes the drop file of this call afresh; another spelling beside it
// (a sample copied in, an earlier BBS program's) is older. The newest is read
// and gets the time left at exit, whichever spelling each one has.
TEST(DropFile, OfSeveralSpellingsTheNewestIsReadAndWrittenBack) {
  ScratchDir dir;
  if (!names_keep_case()) GTEST_SKIP() << "the file system does not tell letter case apart";
  // In the first case the older file has the exact name, so a newer time has to outrank exact
  // spelling; in the last case neither spelling is exact.
  struct Case {
    std::string stale, fresh;
  } cases[] = {{"DOOR.SYS", "door.sys"}, {"door.sys", "DOOR.SYS"}, {"Door.Sys", "dOOR.sYS"}};
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stale + " beside " + c.fresh);
    ScratchDir node;
    const std::string stale = join(with_line(door_sys_52(), 10, "Stale Caller"));
    write_file(c.fresh, join(with_line(door_sys_52(), 10, "Fresh Caller")));
    write_file(c.stale, stale);
    // The stale file was written second, so without this it would be the newer one, or as new as
    // the other within the clock's resolution. An hour puts the order beyond doubt.
    std::filesystem::last_write_time(c.stale, an_hour_ago);
    const DropInfo d = read_here();
    EXPECT_EQ(d.user_name, "Fresh Caller");
    EXPECT_EQ(d.path, node.file(c.fresh));
    // The write-back must go to the path stored in `d`. Searching again, or using the format's
    // standard spelling, could hit the stale file.
    ASSERT_TRUE(write_back_drop_file(d, 12));
    EXPECT_EQ(read_file(c.fresh),
              join(with_line(with_line(with_line(door_sys_52(), 10, "Fresh Caller"), 18, "720"), 19,
                             "12")));
    EXPECT_EQ(read_file(c.stale), stale);
  }
  // Both as new as each other (a BBS that writes both spellings at once): the
  // exact name, else the first in name order.
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const char* name : {"door.sys", "Door.sys", "DOOR.SYS"}) {
    write_file(name, join(with_line(door_sys_52(), 10, name)));
    // One stored time for all three makes a true tie; separate writes could differ by a clock tick
    // and the newest would win instead.
    std::filesystem::last_write_time(name, now);
  }
  EXPECT_EQ(find_file_any_case("", "DOOR.SYS"), "DOOR.SYS");
  std::filesystem::remove("DOOR.SYS");
  // With the exact name gone, byte order decides: 'D' is 68 and 'd' is 100, so \"Door.sys\" comes
  // before \"door.sys\".
  EXPECT_EQ(find_file_any_case("", "DOOR.SYS"), "Door.sys");
  // In BBSDir the same; a directory of the name, however new, is no file.
  write_file(dir.file("bbs/DOOR.SYS"), "");
  std::filesystem::last_write_time(dir.file("bbs/DOOR.SYS"), an_hour_ago);
  std::filesystem::create_directory(dir.file("bbs/Door.Sys"));
  write_file(dir.file("bbs/door.sys"), "");
  // A minute newer than DOOR.SYS but almost an hour older than the directory Door.Sys. If
  // directories were not passed over, the directory would win on time.
  std::filesystem::last_write_time(dir.file("bbs/door.sys"), an_hour_ago + std::chrono::minutes(1));
  EXPECT_EQ(find_file_any_case(dir.file("bbs"), "DOOR.SYS"), dir.file("bbs/door.sys"));
}

// A BBSDir under a name outside ASCII ("nöde2" and "Узел2" in the programs'
// own form of a path): the drop file is found by the listing, named in full
// and written back there.
TEST(DropFile, AFolderOfAnyNameIsListedNamedAndWrittenBack) {
  ScratchDir dir;
  // Each literal is split after its last escape because a hex escape takes in all the hex digits
  // that follow: \"\\xB6de2\" would be read as one oversized character, and so would \"\\xBB2\".
  for (const std::string name : {"n\xC3\xB6"
                                 "de2",
                                 "\xD0\xA3\xD0\xB7\xD0\xB5\xD0\xBB"
                                 "2"}) {
    SCOPED_TRACE(name);
    const std::string node = dir.file(name);
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directory(system_path(node), ec)) << ec.message();
    {
      // The inner block closes the stream before the file is searched for, so the bytes are
      // written out by then.
      auto f = open_stream(node + "/door.sys", "wb");
      ASSERT_TRUE(f);
      ASSERT_TRUE(f->write_text(join(door_sys_52())));
    }
    DropInfo d;
    std::string error;
    ASSERT_TRUE(read_drop_file(node, nullptr, 1, d, error)) << error;
    EXPECT_EQ(d.format, "DOOR.SYS");
    // The path is checked in two parts, folder name and last component, because the separator in
    // between may be a slash or a backslash.
    EXPECT_NE(d.path.find(name), std::string::npos) << d.path;
    EXPECT_EQ(d.path.substr(d.path.find_last_of("/\\") + 1), "door.sys");
    ASSERT_TRUE(write_back_drop_file(d, 12));
    auto back = open_stream(node + "/door.sys", "rb");
    ASSERT_TRUE(back);
    std::string bytes(4096, '\0');
    // The buffer is far larger than the fixture, so a single read takes the whole file, and
    // shrinking to the count read makes extra bytes at the end show up in the comparison.
    bytes.resize(back->read(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, join(with_line(with_line(door_sys_52(), 18, "720"), 19, "12")));
  }
}

TEST(DropFile, DorinfoNamesForNodes) {
  // Nodes 10 to 35 get a letter first, 10 being A and 35 being Z, then the number in full, then
  // DORINFO1.DEF. Node 36 is past the letters, and for node 1 or below the list is just the one
  // name, without a duplicate.
  struct Row {
    int node;
    std::vector<std::string> names;
  } rows[] = {
      {-1, {"DORINFO1.DEF"}},
      {0, {"DORINFO1.DEF"}},
      {1, {"DORINFO1.DEF"}},
      {9, {"DORINFO9.DEF", "DORINFO1.DEF"}},
      {10, {"DORINFOA.DEF", "DORINFO10.DEF", "DORINFO1.DEF"}},
      {35, {"DORINFOZ.DEF", "DORINFO35.DEF", "DORINFO1.DEF"}},
      {36, {"DORINFO36.DEF", "DORINFO1.DEF"}},
  };
  ScratchDir dir;
  for (const auto& r : rows) {
    // Each name in turn is the one found, when the earlier ones are missing.
    for (std::size_t i = 0; i < r.names.size(); ++i) {
      SCOPED_TRACE(r.names[i]);
      for (const auto& n : r.names) std::filesystem::remove(n);
      // Only the names from `i` on exist, so the one at `i` must be found although lower-ranking
      // names are there as well. For node 10 and i = 1, DORINFO10.DEF has to win over
      // DORINFO1.DEF.
      for (std::size_t j = i; j < r.names.size(); ++j)
        write_file(r.names[j], join(with_line(dorinfo_def(), 7, r.names[j])));
      KitConfig config;
      DropInfo d;
      std::string error;
      ASSERT_TRUE(read_drop_file(config.bbs_dir, nullptr, r.node, d, error)) << error;
      EXPECT_EQ(d.format, r.names[i]);
    }
    for (const auto& n : r.names) std::filesystem::remove(n);
  }
}

TEST(DropFile, ALongLineDoesNotShiftTheRest) {
  ScratchDir dir;
  write_file("DOOR.SYS", join(with_line(door_sys_52(), 23, std::string(5000, 'A'))));
  KitConfig config;
  DropInfo d;
  std::string error;
  ASSERT_TRUE(read_drop_file(config.bbs_dir, nullptr, 1, d, error)) << error;
  EXPECT_EQ(d.sysop_name, "Ivo Brandt");
  EXPECT_EQ(d.alias, "Wisp");
  EXPECT_EQ(d.line_count, 52);
}

TEST(DropFile, FieldsAreCutToTheirWidths) {
  ScratchDir dir;
  const std::string long_text(60, 'n');
  Lines l = door_sys_52();
  l[9] = l[10] = l[34] = l[35] = long_text;
  l[18] = "999999";  // minutes left beyond what the kit holds
  write_file("DOOR.SYS", join(l));
  KitConfig config;
  DropInfo d;
  std::string error;
  ASSERT_TRUE(read_drop_file(config.bbs_dir, nullptr, 1, d, error)) << error;
  EXPECT_EQ(d.user_name.size(), 35u);
  EXPECT_EQ(d.location.size(), 25u);
  EXPECT_EQ(d.sysop_name.size(), 39u);
  EXPECT_EQ(d.alias.size(), 35u);
  EXPECT_EQ(d.time_left_minutes, 32767);
}

// DOOR.SYS line 1: COM0: alone is the sysop at the BBS's console; the forms
// that name the caller's line after it are a remote call on that line.
TEST(DropFile, DoorSysLineOneNamesTheCallersLine) {
  // -1 in both numbers means the line named no connection. SOCKET gives type 2 and HANDLE type 1,
  // the number behind the word being the handle; a word with a bad or absent number counts as no
  // name at all, so the call stays local.
  struct Row {
    std::string line1;
    bool local;
    int comm_type, comm_handle;
  } rows[] = {
      {"COM0:", true, -1, -1},
      {"COM0", true, -1, -1},
      {"COM2:", false, -1, -1},
      {"COM0:STDIO", false, -1, -1},
      {"com0:stdio", false, -1, -1},
      {"COM0:SOCKET5", false, 2, 5},
      {"COM0:Socket12", false, 2, 12},
      {"COM0:HANDLE7", false, 1, 7},
      {"COM0:SOCKET", true, -1, -1},  // no number: nothing named
      {"COM0:SOCKET5x", true, -1, -1},
      {"COM0:SOCKET99999999999", true, -1, -1},  // no descriptor number of this system
      {"COM0:STDIOX", true, -1, -1},
      {"COM0:LOCAL", true, -1, -1},
      {"COM1:STDIO", false, -1, -1},  // a real port says remote anyway
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line1);
    ScratchDir dir;
    write_file("DOOR.SYS", join(with_line(door_sys_52(), 1, r.line1)));
    const DropInfo d = read_here();
    EXPECT_EQ(d.local, r.local);
    EXPECT_EQ(d.comm_type, r.comm_type);
    EXPECT_EQ(d.comm_handle, r.comm_handle);
    EXPECT_EQ(d.baud, r.local ? 0 : 38400);
  }
}

// Buggy BBSes write a time left of 0, below 0, or past what 32 bits hold. 0 or
// below is the caller's time used up; a large figure is the most the kit
// keeps, whatever it would wrap to in 16, 32 or 64 bits.
TEST(DropFile, TimeLeftUsedUpOrHeldAtTheMost) {
  // The texts give the figure in the two units the formats use, as in 32768 minutes = 1966080
  // seconds. The large ones sit where a narrower type would wrap: 65536 becomes 0 in 16 bits,
  // 4294967296 in 32 and 18446744073709551616 in 64, and a 0 would wrongly say that the caller's
  // time is used up.
  struct Figure {
    std::string minutes_text, seconds_text;
    int minutes;
    bool used_up;
  };
  const std::vector<Figure> figures = {
      {"45", "2700", 45, false},
      {"1", "60", 1, false},
      {"0", "0", 0, true},
      {"-30", "-1800", 0, true},
      {"-2147483649", "-2147483649", 0, true},
      {"32768", "1966080", 32767, false},
      {"65536", "3932160", 32767, false},
      {"2147483648", "2147483648", 32767, false},
      {"4294967296", "4294967296", 32767, false},
      {"18446744073709551616", "18446744073709551616", 32767, false},
  };
  // `line` is where the format keeps its time left, counted from 1. A format added to the readers
  // needs an entry here to get the same limits checked.
  struct Place {
    std::string name;
    Lines lines;
    std::size_t line;
    bool seconds;  // the line holds seconds, not minutes
  };
  const std::vector<Place> places = {
      {"DOOR.SYS", door_sys_52(), 19, false},     {"DOOR32.SYS", door32_sys(), 9, false},
      {"DORINFO1.DEF", dorinfo_def(), 12, false}, {"SFDOORS.DAT", sfdoors_dat(), 7, false},
      {"CALLINFO.BBS", callinfo_bbs(), 5, false}, {"CHAIN.TXT", chain_txt(), 16, true},
  };
  for (const auto& p : places) {
    for (const auto& f : figures) {
      const std::string& text = p.seconds ? f.seconds_text : f.minutes_text;
      SCOPED_TRACE(p.name + " " + text);
      ScratchDir dir;
      write_file(p.name, join(with_line(p.lines, p.line, text)));
      const DropInfo d = read_here();
      EXPECT_TRUE(d.time_given);
      EXPECT_EQ(d.time_used_up, f.used_up);
      EXPECT_EQ(d.time_left_minutes, f.minutes);
    }
  }
  // Seconds: a part of a minute left is not the time used up.
  for (const auto& [seconds, minutes, used_up] :
       std::vector<std::tuple<std::string, int, bool>>{{"30", 1, false},
                                                       {"59.99", 1, false},
                                                       {"60", 1, false},
                                                       {"119", 1, false},
                                                       {"0.50", 0, true},
                                                       {"-59", 0, true}}) {
    SCOPED_TRACE("CHAIN.TXT " + seconds);
    ScratchDir dir;
    // The decimals are dropped first, then the seconds become minutes: 59.99 is 59, which is less
    // than a minute but not nothing, so 1; 119 is 1 as well, since minutes are counted down; 0.50
    // is 0 and so used up.
    write_file("CHAIN.TXT", join(with_line(chain_txt(), 16, seconds)));
    const DropInfo d = read_here();
    EXPECT_EQ(d.time_left_minutes, minutes);
    EXPECT_EQ(d.time_used_up, used_up);
  }
  // EXITINFO.BBS keeps an unsigned 16-bit figure.
  for (const auto& [word, minutes, used_up] :
       std::vector<std::tuple<uint16_t, int, bool>>{{0, 0, true}, {65535, 32767, false}}) {
    SCOPED_TRACE("EXITINFO.BBS " + std::to_string(word));
    ScratchDir dir;
    std::string b = exitinfo_ra2();
    // 65535 must be taken as unsigned and held to 32767; read as a signed word it would be -1 and
    // count as time used up.
    put_word(b, 1293, word);
    write_file("EXITINFO.BBS", b);
    const DropInfo d = read_here();
    EXPECT_EQ(d.time_left_minutes, minutes);
    EXPECT_EQ(d.time_used_up, used_up);
  }
}

// Whatever bytes a file holds, the readers give a result or a message.
TEST(DropFile, RandomBytesNeverCrash) {
  ScratchDir dir;
  // The fixed seed gives the same bytes in every run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  const char* names[] = {"DOOR32.SYS", "DOOR.SYS",    "EXITINFO.BBS", "DORINFO1.DEF",
                         "CHAIN.TXT",  "SFDOORS.DAT", "CALLINFO.BBS"};
  // Line feeds come up several times so that lines stay short and files get enough of them to pass
  // the line counts; the letters and digits can form ports, numbers and flags.
  const std::string alphabet = "0123456789COM:\r\n\n\n YNGRIPTRUEFALSE-.,";
  for (const char* name : names) {
    for (int round = 0; round < 150; ++round) {
      // Sizes from 0 to 2999 fall on both sides of the EXITINFO.BBS limits of 452 and 2363 bytes.
      std::string bytes(rng() % 3000, '\0');
      const bool text = round % 2 == 0;
      for (char& c : bytes)
        c = text ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
      write_file(name, bytes);
      KitConfig config;
      DropInfo d;
      std::string error;
      // The node runs from -2 to 37, which takes in figures below 1, the letters for 10 to 35 and
      // the numbers past them.
      if (read_drop_file(config.bbs_dir, nullptr, static_cast<int>(rng() % 40) - 2, d, error)) {
        EXPECT_FALSE(d.user_name.empty());
        EXPECT_LE(d.user_name.size(), 35u);
        EXPECT_GE(d.time_left_minutes, 0);
        EXPECT_LE(d.time_left_minutes, 32767);
        // Formats that are not written back must report success too, so this holds for whichever
        // file was read.
        EXPECT_TRUE(write_back_drop_file(d, 10));
      } else {
        // The file is there, so a refusal has to name it; the message for no drop file found would
        // fail here.
        EXPECT_EQ(error.rfind(here(name) + ": ", 0), 0u) << error;
      }
    }
    // Otherwise DOOR32.SYS, first in the search order, would be read in place of all the names
    // after it.
    std::filesystem::remove(name);
  }
}

// --- Write-back at exit ---

DropInfo read_here() {
  KitConfig config;
  DropInfo d;
  std::string error;
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed read
  // the caller therefore goes on with a default DropInfo.
  EXPECT_TRUE(read_drop_file(config.bbs_dir, nullptr, 1, d, error)) << error;
  return d;
}

TEST(DropFileWriteBack, DoorSysGetsTheTimeLeftOnLines18And19) {
  ScratchDir dir;
  const std::string before = join(door_sys_52());
  write_file("DOOR.SYS", before);
  const DropInfo d = read_here();
  ASSERT_TRUE(write_back_drop_file(d, 12));
  const std::string after = read_file("DOOR.SYS");
  EXPECT_EQ(after, join(with_line(with_line(door_sys_52(), 18, "720"), 19, "12")));
  EXPECT_EQ(count_files(dir.path()), 1);  // no temporary file left
  // Seconds are held to 32767; negative minutes become 0.
  ASSERT_TRUE(write_back_drop_file(d, 1000));
  EXPECT_EQ(read_file("DOOR.SYS"),
            join(with_line(with_line(door_sys_52(), 18, "32767"), 19, "1000")));
  ASSERT_TRUE(write_back_drop_file(d, -5));
  EXPECT_EQ(read_file("DOOR.SYS"), join(with_line(with_line(door_sys_52(), 18, "0"), 19, "0")));
}

// Whatever call of the write-back fails, DOOR.SYS is the old file or the new
// one whole, the write-back is reported done only for the new one, and no
// temporary file is left beside it.
TEST(DropFileWriteBack, EveryFaultLeavesTheOldFileOrTheNewOne) {
  ScratchDir dir;
  const std::string before = join(door_sys_52());
  const std::string after = join(with_line(with_line(door_sys_52(), 18, "720"), 19, "12"));
  write_file("DOOR.SYS", before);
  const DropInfo d = read_here();
  // The three callbacks put the old file back, try the write-back and judge the outcome. `d` is
  // read once before, so faults meet the write-back and not the first read.
  sweep_file_faults([&] { write_file("DOOR.SYS", before); },
                    [&] { return write_back_drop_file(d, 12); },
                    [&](bool reported) {
                      // Both directions count: a reported failure with the new contents in place
                      // is as wrong as a reported success with the old.
                      EXPECT_EQ(read_file("DOOR.SYS"), reported ? after : before);
                      EXPECT_EQ(count_files(dir.path()), 1);
                    });
}

TEST(DropFileWriteBack, KeepsEachLinesOwnEnding) {
  ScratchDir dir;
  // LF line ends, the 31-line form, the last line without an end.
  std::string before = join(first_lines(door_sys_52(), 31), "\n");
  before.pop_back();
  write_file("door.sys", before);
  const DropInfo d = read_here();
  ASSERT_TRUE(write_back_drop_file(d, 30));
  std::string expected =
      join(with_line(with_line(first_lines(door_sys_52(), 31), 18, "1800"), 19, "30"), "\n");
  expected.pop_back();
  EXPECT_EQ(read_file("door.sys"), expected);
}

TEST(DropFileWriteBack, AFailedWriteLeavesTheFileWhole) {
  ScratchDir dir;
  const std::string before = join(door_sys_52());
  write_file("DOOR.SYS", before);
  const DropInfo d = read_here();
  // The size of the new file, a byte less than the old because 2700 becomes 720. A budget one
  // below it lets all but the last byte through, the case a writer that does not check its final
  // write or flush would miss.
  const long new_size =
      static_cast<long>(join(with_line(with_line(door_sys_52(), 18, "720"), 19, "12")).size());
  for (long budget : {0L, 1L, 100L, new_size - 1}) {
    SCOPED_TRACE(budget);
    set_disk_full_after(budget);  // the disk fills after this many bytes
    FileFailure why;
    EXPECT_FALSE(write_back_drop_file(d, 12, &why));
    // The limit holds for all file writing in the process until it is lifted, so it is taken off
    // before the checks and the next round.
    set_disk_full_after(-1);
    EXPECT_EQ(why.kind, FailureKind::io);
    // The failing step is the temporary file's: the new contents are written there in full first,
    // and that is why DOOR.SYS still has its old bytes.
    EXPECT_EQ(failure_line(why), d.path + ": writing the temporary file: " + std::strerror(ENOSPC));
    EXPECT_EQ(read_file("DOOR.SYS"), before);
    EXPECT_EQ(count_files(dir.path()), 1);
  }
}

TEST(DropFileWriteBack, KeepsThePermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: permission bits";
#endif
  ScratchDir dir;
  write_file("DOOR.SYS", join(door_sys_52()));
  // The write-back puts a new file in the old one's place, and a new file would have default
  // permissions unless the old bits are carried over. A BBS under another account of the same
  // group could then lose its access.
  std::filesystem::permissions("DOOR.SYS", std::filesystem::perms(0640));
  ASSERT_TRUE(write_back_drop_file(read_here(), 5));
  EXPECT_EQ(std::filesystem::status("DOOR.SYS").permissions(), std::filesystem::perms(0640));
}

TEST(DropFileWriteBack, AMissingOrChangedFileIsNotWritten) {
  ScratchDir dir;
  write_file("DOOR.SYS", join(door_sys_52()));
  const DropInfo d = read_here();
  std::filesystem::remove("DOOR.SYS");
  FileFailure why;
  EXPECT_FALSE(write_back_drop_file(d, 5, &why));
  // A drop file that is gone must not be made again, neither whole nor in part.
  EXPECT_FALSE(std::filesystem::exists("DOOR.SYS"));
  EXPECT_EQ(why.kind, FailureKind::missing);
  EXPECT_EQ(failure_line(why), d.path + ": reading it: " + std::strerror(ENOENT));
  write_file("DOOR.SYS", "COM1:\r\n");  // cut short since it was read
  EXPECT_FALSE(write_back_drop_file(d, 5, &why));
  EXPECT_EQ(read_file("DOOR.SYS"), "COM1:\r\n");
  EXPECT_EQ(why.kind, FailureKind::malformed);
  EXPECT_EQ(failure_line(why), d.path + ": reading it (no longer the drop file read)");
}

TEST(DropFileWriteBack, OtherFormatsAreLeftUntouched) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"DOOR32.SYS", join(door32_sys())},    {"EXITINFO.BBS", exitinfo_ra2()},
      {"DORINFO1.DEF", join(dorinfo_def())}, {"CHAIN.TXT", join(chain_txt())},
      {"SFDOORS.DAT", join(sfdoors_dat())},  {"CALLINFO.BBS", join(callinfo_bbs())},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    write_file(name, bytes);
    // Equal bytes alone would not show that the file was left alone, as it could have been
    // rewritten with the same contents; the time of the last write shows it.
    const auto before = std::filesystem::last_write_time(name);
    const DropInfo d = read_here();
    EXPECT_EQ(d.format, name);
    // Having nothing to write counts as done, so a caller need not ask for the format first.
    EXPECT_TRUE(write_back_drop_file(d, 3));
    EXPECT_EQ(read_file(name), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(name), before);
    EXPECT_EQ(count_files(dir.path()), 1);
  }
}

}  // namespace
