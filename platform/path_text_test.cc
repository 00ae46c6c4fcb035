// Tests of the conversions between the programs' paths and the system's
// names, and of the file seam under names outside ASCII.
#include "platform/path_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// "nöde2" and "Двери" (doors) in UTF-8.
const std::string kUmlaut =
    "n\xC3\xB6"
    "de2";
const std::string kCyrillic = "\xD0\x94\xD0\xB2\xD0\xB5\xD1\x80\xD0\xB8";

TEST(PathText, Utf8AndUtf16AgreeOnEveryLength) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"DOOR.SYS", u"DOOR.SYS"},
      {kUmlaut, u"n\u00F6de2"},
      {kCyrillic, u"\u0414\u0432\u0435\u0440\u0438"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", u"\u6771\u4EAC"},                             // three bytes
      {"\xF0\x9F\x90\xB6", std::u16string{char16_t(0xD83D), char16_t(0xDC36)}},  // a pair
      {"\xED\xA0\x80",
       std::u16string{char16_t(0xD800)}},  // an unpaired surrogate, as Windows allows
      {"\xEF\xBF\xBF", std::u16string{char16_t(0xFFFF)}},
  };
  for (const Case& c : cases) {
    std::u16string got;
    EXPECT_TRUE(utf8_to_utf16(c.utf8, got)) << c.utf8;
    EXPECT_EQ(got, c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
  }
}

TEST(PathText, BytesThatAreNoUtf8AreRefused) {
  for (const std::string& bad : {
           std::string("n\xF6"
                       "de2"),               // the ANSI code page's ö
           std::string("\xC3"),              // cut off
           std::string("\xC3(", 2),          // no continuation byte
           std::string("\xC0\xAF"),          // an overlong '/'
           std::string("\xE0\x80\xAF"),      // an overlong '/' in three bytes
           std::string("\xF4\x90\x80\x80"),  // past U+10FFFF
           std::string("\x80"),              // a continuation byte alone
           std::string("\xF8\x88\x80\x80\x80"),
       }) {
    std::u16string got;
    EXPECT_FALSE(utf8_to_utf16(bad, got)) << testing::PrintToString(bad);
  }
}

// A path made whole against the current folder, as messages name a file: the
// dots taken out, each separator one, and the folder of a file cut off it.
TEST(PathText, APathMadeWholeAndItsFolder) {
  const struct {
    const char* path;
    const char* here;
    const char* whole;
  } cases[] = {
#ifdef _WIN32
      {"DOOR.SYS", "C:\\BBS", "C:\\BBS\\DOOR.SYS"},
      {"..\\NODE2/./DOOR.SYS", "C:\\BBS\\NODE1", "C:\\BBS\\NODE2\\DOOR.SYS"},
      {"D:\\BBS\\..\\..\\DOOR.SYS", "C:\\BBS", "D:\\DOOR.SYS"},
      {"\\BBS\\DOOR.SYS", "E:\\DOGWORLD", "E:\\BBS\\DOOR.SYS"},
      {"\\\\SERVER\\BBS\\NODE1\\..\\DOOR.SYS", "C:\\", "\\\\SERVER\\BBS\\DOOR.SYS"},
#else
      {"DOOR.SYS", "/bbs", "/bbs/DOOR.SYS"},
      {"../node2/./DOOR.SYS", "/bbs/node1", "/bbs/node2/DOOR.SYS"},
      {"./DOOR.SYS", "/", "/DOOR.SYS"},
      {"/bbs//node1/../../../DOOR.SYS", "/x", "/DOOR.SYS"},
      {"node1/", "/bbs", "/bbs/node1/"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(whole_path(c.path, c.here), c.whole) << c.path;
#ifdef _WIN32
  EXPECT_EQ(folder_of("C:\\BBS\\DOOR.SYS"), "C:\\BBS");
  EXPECT_EQ(folder_of("C:\\DOOR.SYS"), "C:\\");
#else
  EXPECT_EQ(folder_of("/bbs/node1/DOOR.SYS"), "/bbs/node1");
  EXPECT_EQ(folder_of("/DOOR.SYS"), "/");
#endif
  EXPECT_EQ(folder_of("DOOR.SYS"), "");
  for (const char* ascii : {"C:\\DOGWORLD\\", "/opt/dogworld/", ""}) {
    EXPECT_EQ(path_from_stored_text(ascii), ascii);
    EXPECT_EQ(stored_text_from_path(ascii), ascii);
  }
}

// A file and a folder under names outside ASCII: made, found, renamed,
// listed and removed through the seam, and the current directory set there.
TEST(PathText, TheFileSeamTakesAnyName) {
  TempDir d;
  const std::string dir = d.path() + kCyrillic;
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::create_directory(system_path(dir), ec)) << ec.message();
  const std::string file = dir + "/" + kUmlaut + ".DAT";
  FileCalls& calls = file_calls();
  const int fd = calls.open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(calls.write(fd, "abc", 3), 3);
  EXPECT_EQ(calls.close(fd), 0);
  FileInfo info;
  ASSERT_EQ(calls.stat(file.c_str(), info), 0);
  EXPECT_TRUE(info.regular);
  EXPECT_EQ(info.size, 3);
  ASSERT_EQ(calls.stat(dir.c_str(), info), 0);
  EXPECT_TRUE(info.directory);
  EXPECT_EQ(calls.access(file.c_str(), 0), 0);
  const std::string moved = dir + "/" + kCyrillic + ".DAT";
  ASSERT_EQ(calls.rename(file.c_str(), moved.c_str()), 0);
  std::vector<std::string> names;
  ASSERT_EQ(calls.list_folder(dir.c_str(), names), 0);
  EXPECT_EQ(names, std::vector<std::string>{kCyrillic + ".DAT"});
  ASSERT_EQ(calls.chmod_path(moved.c_str(), 0444), 0);
  ASSERT_EQ(calls.stat(moved.c_str(), info), 0);
  EXPECT_TRUE(info.read_only);
  ASSERT_EQ(calls.chmod_path(moved.c_str(), 0644), 0);
  const int unshared = calls.open(moved.c_str(), O_RDONLY | kOpenNoSharing, 0);
  ASSERT_GE(unshared, 0);
  EXPECT_EQ(calls.close(unshared), 0);

  std::string before, inside;
  ASSERT_EQ(calls.current_folder(before), 0);
  ASSERT_TRUE(change_dir(dir));
  ASSERT_EQ(calls.current_folder(inside), 0);
  EXPECT_NE(inside.find(kCyrillic), std::string::npos) << inside;
  ASSERT_TRUE(change_dir(before));
  EXPECT_EQ(calls.unlink(moved.c_str()), 0);
  EXPECT_NE(calls.stat(moved.c_str(), info), 0);
}

#ifdef _WIN32
// The tests run with the ANSI code page of a western system (1252 under
// wine's default locale); elsewhere there is nothing to say of it.
bool western_code_page() {
  return GetACP() == 1252;
}

TEST(PathText, StoredTextIsTheAnsiCodePage) {
  if (!western_code_page()) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  const std::string ansi =
      "C:\\BBS\\n\xF6"
      "de2\\";
  const std::string utf8 = "C:\\BBS\\" + kUmlaut + "\\";
  EXPECT_EQ(path_from_stored_text(ansi), utf8);
  EXPECT_EQ(stored_text_from_path(utf8), ansi);
  // A file judged as UTF-8 (as today's Notepad saves it) holds the path as
  // the programs keep it; read as the code page it would be "nÃ¶de2".
  EXPECT_EQ(path_from_stored_text(utf8, FileTextForm::utf8), utf8);
  EXPECT_NE(path_from_stored_text(utf8), utf8);
  // A letter the code page lacks has no stored form but the stand-in.
  EXPECT_EQ(stored_text_from_path(kCyrillic), "?????");
  // Bytes straight from an ANSI call still name the file they named.
  EXPECT_EQ(wide_path(ansi), L"C:\\BBS\\n\u00F6de2\\");
  EXPECT_EQ(wide_path(utf8), L"C:\\BBS\\n\u00F6de2\\");
}

// The program's own file under a folder outside the ANSI code page: the
// system's name, not "?" for each letter.
TEST(PathText, TheProgramKnowsItsOwnFile) {
  const std::string self = program_file();
  ASSERT_FALSE(self.empty());
  std::u16string utf16;
  EXPECT_TRUE(utf8_to_utf16(self, utf16));
  FileInfo info;
  EXPECT_EQ(file_calls().stat(self.c_str(), info), 0);
  EXPECT_EQ(program_start_path("KELPO.EXE"), self);
}
#else
TEST(PathText, PathsOnPosixAreBytes) {
  const std::string latin1 =
      "/srv/n\xF6"
      "de2/";
  EXPECT_EQ(path_from_stored_text(latin1), latin1);
  EXPECT_EQ(path_from_stored_text(latin1, FileTextForm::utf8), latin1);
  EXPECT_EQ(path_from_stored_text(kUmlaut, FileTextForm::code_page), kUmlaut);
  EXPECT_EQ(stored_text_from_path(latin1), latin1);
  EXPECT_EQ(program_start_path("./KELPO"), "./KELPO");
}
#endif

}  // namespace
