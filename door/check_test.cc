// Tests of the sysop's self-check, run as the built door is run by the sysop
// (KELPO.EXE /CHECK /N:<node>) on a scratch door folder and host folder: a
// good node passes and leaves every file as it was; each planted fault is
// named on its own line.
#include "door/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/shared_open.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The user a BBS might run the door as: nobody, who owns none of the files.
constexpr uid_t kBbsUser = 65534;

class SelfCheck : public ::testing::Test {
 public:
  TempDir door, host;
  TempDir bin;  // a copy of the program for another user, when a test runs one

  void SetUp() override {
    door.write("KELPO.CFG", host.path() + "\r\n2\r\n1\r\n");
    door.write("QUESTION.DAT", "Who runs the junkyard\r\nWhat is bath day\r\n");
    door.write("ANSWER.DAT", "Big Red\r\nSaturday\r\n");
    host.write("INFO.3", "7\r\n1\r\n0\r\nRex\r\nDemo User\r\n0\r\n5000\r\n0\r\n");
    host.write("NOTE.7", "");
    host.write("DOG.NWS", "");
    host.write("DOG3.CFG", "Node 3\r\nBBSDir " + host.path() + "bbs/\r\n");
    host.write("bbs/.keep", "");
    host.write("3RDPARTY.MNU", door.path() + "KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");
  }

  RunResult check(int node = 3, uid_t as = 0) {
    RunOptions o;
    o.argv = {door.path() + "KELPO.EXE", "/CHECK", "/N:" + std::to_string(node)};
    o.program = KELPO_EXE;
    o.cwd = host.path();
    o.run_as = as;
    if (as != 0) {
      // Another user may not reach the build folder (a clone under root's
      // home): that user runs a copy beside the trees, outside what a check
      // compares.
      namespace fs = std::filesystem;
      const std::string copy = bin.file("KELPO.EXE");
      if (!fs::exists(copy)) fs::copy_file(KELPO_EXE, copy);
      fs::permissions(bin.path(), fs::perms(0755));
      o.program = copy;
    }
    return run_program(o);
  }

  // The line that the check printed for `name`.
  static std::string line_for(const std::string& output, const std::string& name) {
    const std::size_t at = output.find("\n" + name + ": ");
    const std::size_t from = output.rfind(name + ": ", 0) == 0 ? 0 : at + 1;
    if (from != 0 && at == std::string::npos) return "";
    return output.substr(from, output.find('\n', from) - from);
  }

  // Every file and folder under both trees with what a change would alter.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const std::string& root : {door.path(), host.path()}) {
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                            std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                            "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                            std::to_string(st.st_ctim.tv_sec) + "." +
                            std::to_string(st.st_ctim.tv_nsec);
        out[e.path().string()] = facts;
      }
      struct stat st {};
      ::stat(root.c_str(), &st);
      out[root] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
  }

  void give_trees_to(uid_t user) {
    for (const std::string& root : {door.path(), host.path()}) {
      ASSERT_EQ(::chown(root.c_str(), user, user), 0);
      for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0);
    }
  }
};

TEST_F(SelfCheck, AGoodNodePassesAndNothingChanges) {
  door.write("KELPO.DAT", std::string(41 * 3, '\0'));
  for (int node : {0, 1, 3}) {
    SCOPED_TRACE(node);
    if (node != 3) host.write("INFO." + std::to_string(node), "7\r\n1\r\n0\r\nRex\r\nSysop\r\n");
    if (node == 1) host.write("DOG1.CFG", "Node 1\r\nBBSDir " + host.path() + "bbs/\r\n");
    const auto before = snapshot();
    const RunResult r = check(node);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("PROBLEM"), std::string::npos) << r.output;
    for (const char* name : {"KELPO.CFG", "host folder", "NOTE.7", "DOG.NWS", "KELPO.DAT",
                             "QUESTION.DAT", "ANSWER.DAT", "question bank", "3RDPARTY.MNU"})
      EXPECT_TRUE(line_for(r.output, name).starts_with(std::string(name) + ": ok")) << name;
    if (node > 0) {
      EXPECT_NE(line_for(r.output, "DOG" + std::to_string(node) + ".CFG"), "") << r.output;
      EXPECT_NE(line_for(r.output, "drop file"), "") << r.output;
    }
    EXPECT_EQ(snapshot(), before);
  }
  // Files a visit makes are not made by the check.
  fs::remove(door.file("KELPO.DAT"));
  fs::remove(host.file("NOTE.7"));
  const auto before = snapshot();
  const RunResult r = check();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(snapshot(), before);
}

// Each fault, planted alone in a good node, is named on its file's line, and
// the check ends with exit code 1.
TEST_F(SelfCheck, EachPlantedFaultIsNamed) {
  struct Case {
    const char* name;
    std::function<void(SelfCheck&)> plant;
    const char* line;  // the line that must say PROBLEM
    const char* says;  // a part of what it says
  };
  const Case cases[] = {
      {"read-only KELPO.CFG",
       [](SelfCheck& t) { fs::permissions(t.door.file("KELPO.CFG"), fs::perms::owner_read); },
       "KELPO.CFG", "read-only"},
      {"missing DOG.NWS", [](SelfCheck& t) { fs::remove(t.host.file("DOG.NWS")); }, "DOG.NWS",
       "missing"},
      {"ANSWER.DAT one line short", [](SelfCheck& t) { t.door.write("ANSWER.DAT", "Big Red\r\n"); },
       "question bank", "QUESTION.DAT gives 2 questions and ANSWER.DAT 1 answers"},
      {"UTF-16 with its byte-order mark",
       [](SelfCheck& t) {
         std::string utf16 = "\xFF\xFE";
         for (char c : std::string("Who runs the junkyard\r\nWhat is bath day\r\n"))
           utf16 += std::string(1, c) + '\0';
         t.door.write("QUESTION.DAT", utf16);
         t.door.write("ANSWER.DAT", "");  // so that the two files' counts agree
       },
       "QUESTION.DAT", "UTF-16 (little-endian"},
      {"UTF-16 big-endian without one",
       [](SelfCheck& t) {
         std::string utf16;
         for (char c : std::string("Big Red\r\nSaturday\r\n")) utf16 += std::string(1, '\0') + c;
         t.door.write("ANSWER.DAT", utf16);
         t.door.write("QUESTION.DAT", "");
       },
       "ANSWER.DAT", "UTF-16 (big-endian"},
      {"NUL bytes",
       [](SelfCheck& t) {
         t.door.write("ANSWER.DAT", "Big Red\r\nSat" + std::string(1, '\0') + "urday\r\n");
         t.door.write("QUESTION.DAT", "");
       },
       "ANSWER.DAT", "NUL bytes (the first at byte 12)"},
      {"a torn KELPO.DAT",
       [](SelfCheck& t) { t.door.write("KELPO.DAT", std::string(41 * 2 + 9, '\0')); }, "KELPO.DAT",
       "9 past its last whole 41-byte record"},
      {"a line too long",
       [](SelfCheck& t) { t.door.write("ANSWER.DAT", std::string(69, 'a') + "\r\nx\r\n"); },
       "ANSWER.DAT", "line 1 has 69 characters"},
      {"an unknown keyword",
       [](SelfCheck& t) {
         t.host.write("DOG3.CFG", "Node 3\r\nBBSDir " + t.host.path() + "bbs/\r\nBBSDri x\r\n");
       },
       "DOG3.CFG", "unknown keywords (ignored; misspelt?): BBSDri"},
      {"a log in a folder that is not there",
       [](SelfCheck& t) {
         t.host.write("DOG3.CFG", "Node 3\r\nBBSDir " + t.host.path() + "bbs/\r\nLogFileName " +
                                      t.host.path() + "gone/K.LOG\r\n");
       },
       "log", "is missing and user"},
      {"no BBSDir", [](SelfCheck& t) { t.host.write("DOG3.CFG", "Node 3\r\n"); }, "DOG3.CFG",
       "no BBSDir"},
      {"a BBSDir too long for its line",
       [](SelfCheck& t) {
         t.host.write("DOG3.CFG",
                      "Node 3\r\nBBSDir " + t.host.path() + std::string(300, 'b') + "/\r\n");
       },
       "DOG3.CFG", "BBSDir is longer than the 256 characters a line of the file may have"},
      {"a broken drop file", [](SelfCheck& t) { t.host.write("bbs/DOOR.SYS", "COM1:\r\n"); },
       "drop file", "DOOR.SYS"},
      {"the menu names another copy",
       [](SelfCheck& t) { t.host.write("3RDPARTY.MNU", "/elsewhere/KELPO.EXE /N:*\r\n`9X\r\n"); },
       "3RDPARTY.MNU", "names another KELPO.EXE (/elsewhere/KELPO.EXE)"},
      {"not installed", [](SelfCheck& t) { t.host.write("3RDPARTY.MNU", "A.EXE /N:*\r\n`9A\r\n"); },
       "3RDPARTY.MNU", "(I)nstall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::remove(door.file("KELPO.DAT"));
    fs::remove(host.file("bbs/DOOR.SYS"));
    c.plant(*this);
    const RunResult r = check();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const std::string line = line_for(r.output, c.line);
    EXPECT_TRUE(line.starts_with(std::string(c.line) + ": PROBLEM: ")) << r.output;
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
    // Only the planted fault is a problem.
    std::size_t problems = 0;
    for (std::size_t at = r.output.find("PROBLEM"); at != std::string::npos;
         at = r.output.find("PROBLEM", at + 1))
      ++problems;
    EXPECT_EQ(problems, 1u) << r.output;
    fs::permissions(door.file("KELPO.CFG"), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Question files the door reads well are ok, and the line says how it reads
// them: a byte-order mark that it drops, code page 437 bytes that would also
// read as UTF-8. One that it cannot read says how to save it again.
TEST_F(SelfCheck, QuestionFilesSayHowTheDoorReadsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::vector<std::string> says;
  } cases[] = {
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBFWho runs the j\xC3\xBCnkyard\r\nBath day\r\n",
       true,
       {"2 lines, UTF-8 (its byte-order mark is dropped)"}},
      {"plain ASCII with one",
       "\xEF\xBB\xBFWho runs the junkyard\r\nBath day\r\n",
       true,
       {"2 lines, UTF-8 (its byte-order mark is dropped)"}},
      {"code page 437 that reads as UTF-8",
       "Who runs \xDB\xB0\r\nBath day\r\n",
       true,
       {"2 lines, code page 437 (its bytes would also read as UTF-8"}},
      {"UTF-16",
       std::string("\xFE\xFF\0W\0h\0o\0\r\0\n\0B\0a\0t\0h\0\r\0\n", 24),
       false,
       {"UTF-16 (big-endian", "the built-in questions are used instead",
        "\"Save as\" with the encoding \"UTF-8\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door.write("QUESTION.DAT", c.bytes);
    if (!c.ok) door.write("ANSWER.DAT", "");
    const RunResult r = check();
    EXPECT_EQ(r.exit_code, c.ok ? 0 : 1) << r.output;
    const std::string line = line_for(r.output, "QUESTION.DAT");
    EXPECT_TRUE(line.starts_with(c.ok ? "QUESTION.DAT: ok, " : "QUESTION.DAT: PROBLEM: ")) << line;
    for (const std::string& part : c.says) EXPECT_NE(line.find(part), std::string::npos) << line;
    door.write("ANSWER.DAT", "Big Red\r\nSaturday\r\n");
  }
}

// A KELPO.CFG that another process holds right now is told apart from one
// that cannot be held at all, and the hold is tried once, not waited for.
TEST_F(SelfCheck, AHeldFileIsNamedAsHeld) {
  int fd = -1;
  ASSERT_EQ(try_open_exclusive(door.file("KELPO.CFG"), false, false, false, fd), FailureKind::none);
  const RunResult r = check();
  ::close(fd);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(line_for(r.output, "KELPO.CFG").find("held by another process right now"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(check().exit_code, 0);
}

// Run as the user the BBS runs the door as: a host file that user cannot
// write (root's, as KELPOCFG or an editor run as root leaves it) is named with
// the user and what to type, though root's own check would pass.
TEST_F(SelfCheck, AFileTheBbsUserCannotWriteIsNamedForThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user";
  give_trees_to(kBbsUser);
  ASSERT_EQ(::chown(host.file("INFO.3").c_str(), 0, 0), 0);
  ::chmod(host.file("INFO.3").c_str(), 0644);
  EXPECT_EQ(check().exit_code, 0);  // root may write it
  const auto before = snapshot();
  const RunResult r = check(3, kBbsUser);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string line = line_for(r.output, "INFO.3");
  EXPECT_TRUE(line.starts_with("INFO.3: PROBLEM: ")) << r.output;
  EXPECT_NE(line.find("cannot be opened for reading and writing"), std::string::npos) << line;
  EXPECT_NE(line.find("chown"), std::string::npos) << line;
  EXPECT_EQ(snapshot(), before);
  // A host folder the user cannot make files in: new notes files cannot be made.
  ASSERT_EQ(::chown(host.path().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(host.path().c_str(), 0755), 0);
  const RunResult folder = check(3, kBbsUser);
  EXPECT_TRUE(line_for(folder.output, "host folder").starts_with("host folder: PROBLEM: "))
      << folder.output;
  EXPECT_NE(line_for(folder.output, "host folder").find("cannot make files in"), std::string::npos);
  ASSERT_EQ(::chown(host.path().c_str(), kBbsUser, kBbsUser), 0);
  // On node 1 a visit only reads it: that is allowed.
  host.write("INFO.1", "7\r\n1\r\n0\r\nRex\r\nDemo User\r\n");
  ASSERT_EQ(::chown(host.file("INFO.1").c_str(), 0, 0), 0);
  host.write("DOG1.CFG", "Node 1\r\nBBSDir " + host.path() + "bbs/\r\n");
  ASSERT_EQ(::chown(host.file("DOG1.CFG").c_str(), kBbsUser, kBbsUser), 0);
  const RunResult one = check(1, kBbsUser);
  EXPECT_TRUE(line_for(one.output, "INFO.1").starts_with("INFO.1: ok")) << one.output;
}

TEST(SelfCheckRequest, OnlyTheCheckWordAsksForIt) {
  const char* with[] = {"KELPO.EXE", "/check", "/N:3"};
  const char* without[] = {"/CHECK", "/N:3"};  // the program's own path does not count
  EXPECT_TRUE(self_check_requested(3, with));
  EXPECT_FALSE(self_check_requested(2, without));
}

}  // namespace
