// Tests of the door's log lines for its own file work that failed on a remote
// node: each writer and reader names the file, the step and the system's
// reason, once; local play logs nothing; the caller's screen is as before.
#include "door/file_log.h"

#include <errno.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "door/bank.h"
#include "door/daily.h"
#include "door/info.h"
#include "door/news.h"
#include "door/notes.h"
#include "door/settings.h"
#include "kit/log.h"
#include "tests/support/door_fixture.h"

namespace {

namespace fs = std::filesystem;

class FileLog : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    on_node(2);
    log_open(dir.file("K.LOG"));
  }
  void TearDown() override {
    log_close();
    DoorTest::TearDown();
  }
  void on_node(int16_t node) {
    shared_set_node(node);
    door.daily_record_path = dir.file("KELPO.DAT");
    dir.write("INFO." + std::to_string(node), info.text());
  }
  // A new run on node 2 with the door and host folders the scratch folder and
  // an empty log: each case of a table starts from here.
  void fresh_run_on_node_2() {
    reset_door_state();
    door.host_dir = door.program_dir = dir.path();
    on_node(2);
    log_close();
    fs::remove(dir.file("K.LOG"));
    log_open(dir.file("K.LOG"));
  }
  std::string log() const { return dir.read("K.LOG"); }
  static int lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }
};

// Each failure gives one log line "<path>: <step>: <reason>".
TEST_F(FileLog, EachFailureNamesTheFileTheStepAndTheReason) {
  const std::string no_room = std::strerror(ENOSPC);
  struct Case {
    const char* name;
    // With `full_disk` the first write of the act fails as on a full disk;
    // the log's own write after it goes through.
    bool full_disk;
    std::function<void(const TempDir&)> plant;
    std::function<void()> act;
    std::string file, step, reason;
  } cases[] = {
      {"note refused", false,
       [](const TempDir& d) {
         d.write("NOTE.7", "");
         fs::permissions(d.file("NOTE.7"), fs::perms::owner_read);
       },
       [] { send_note("h", "b", "`;1", "0", "0"); }, "NOTE.7", "open", std::strerror(EACCES)},
      {"note disk full", true, [](const TempDir&) {}, [] { send_note("h", "b", "`;1", "0", "0"); },
       "NOTE.7", "write", no_room},
      {"news missing", false, [](const TempDir&) {},
       [] {
         std::string m = "x";
         post_news(m, 0);
       },
       "DOG.NWS", "open", std::strerror(ENOENT)},
      {"news disk full", true, [](const TempDir& d) { d.write("DOG.NWS", ""); },
       [] {
         std::string m = "x";
         post_news(m, 0);
       },
       "DOG.NWS", "write", no_room},
      {"daily record a folder", false,
       [](const TempDir& d) { fs::create_directory(d.file("KELPO.DAT")); },
       [] { EXPECT_TRUE(check_daily_turns()); }, "KELPO.DAT", "open", "not an ordinary file"},
      {"daily record disk full", true, [](const TempDir&) {},
       [] { EXPECT_TRUE(check_daily_turns()); }, "KELPO.DAT", "write", no_room},
      {"info file missing", false, [](const TempDir& d) { fs::remove(d.file("INFO.2")); },
       [] { EXPECT_EQ(read_info_text(kInfoDogName), "0"); }, "INFO.2", "open",
       std::strerror(ENOENT)},
      {"settings missing", false, [](const TempDir&) {}, [] { EXPECT_FALSE(read_settings()); },
       "KELPO.CFG", "open", std::strerror(ENOENT)},
      {"settings empty", false, [](const TempDir& d) { d.write("KELPO.CFG", ""); },
       [] { EXPECT_FALSE(read_settings()); }, "KELPO.CFG", "read", "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_run_on_node_2();
    c.plant(dir);
    FaultyFiles disk;
    if (c.full_disk) {
      disk.fail(FileOp::write, 1, ENOSPC);
      set_file_calls(&disk);
    }
    c.act();
    set_file_calls(nullptr);
    const std::string text = log();
    EXPECT_EQ(lines(text), 1) << text;
    EXPECT_NE(text.find(dir.file(c.file) + ": " + c.step + ": "), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // Put back for the next case.
    if (fs::exists(dir.file("NOTE.7")))
      fs::permissions(dir.file("NOTE.7"), fs::perms::owner_read | fs::perms::owner_write);
    for (const char* f : {"NOTE.7", "DOG.NWS", "KELPO.DAT", "KELPO.CFG"})
      fs::remove_all(dir.file(f));
  }
}

// A question file that is there but gives the bank nothing (one the BBS user
// may not open, UTF-16, NUL bytes) is named once with what the door does
// instead; a file the sysop never wrote is no failure.
TEST_F(FileLog, QuestionFilesReplacedByTheBuiltInOnesAreNamed) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const TempDir&)> plant;
    std::string says;  // after "<path>: "
  } cases[] = {
      {"refused", "QUESTION.DAT",
       [](const TempDir& d) {
         d.write("QUESTION.DAT", "Who fetches\r\n");
         fs::permissions(d.file("QUESTION.DAT"), fs::perms::owner_read);
       },
       std::string("open: ") + std::strerror(EACCES) + "; the built-in questions are used"},
      {"a folder", "ANSWER.DAT",
       [](const TempDir& d) { fs::create_directory(d.file("ANSWER.DAT")); },
       "open: not an ordinary file; the built-in answers are used"},
      {"UTF-16", "ANSWER.DAT", [](const TempDir& d) { d.write("ANSWER.DAT", "\xFF\xFEx\0"); },
       "read: is saved as UTF-16 (little-endian"},
      {"NUL bytes", "QUESTION.DAT",
       [](const TempDir& d) { d.write("QUESTION.DAT", "Who fetches\r\n" + std::string(40, '\0')); },
       "read: holds NUL bytes (the first at byte 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_run_on_node_2();
    c.plant(dir);
    for (int16_t which : {0, 1})
      for (int16_t n : {1, 2}) {
        const std::string entry = bank_entry(n, which);
        EXPECT_EQ(entry, which == 0 ? builtin_question(n) + "?" : builtin_answer(n));
      }
    const std::string text = log();
    EXPECT_EQ(lines(text), 1) << text;
    EXPECT_NE(text.find(dir.file(c.file) + ": " + c.says), std::string::npos) << text;
    for (const char* f : {"QUESTION.DAT", "ANSWER.DAT"}) {
      if (fs::exists(dir.file(f))) fs::permissions(dir.file(f), fs::perms::owner_all);
      fs::remove_all(dir.file(f));
    }
  }
  // Neither file there: the built-in bank, and nothing to tell.
  log_close();
  fs::remove(dir.file("K.LOG"));
  log_open(dir.file("K.LOG"));
  EXPECT_EQ(bank_entry(1, 0), builtin_question(1) + "?");
  EXPECT_EQ(bank_entry(1, 1), builtin_answer(1));
  EXPECT_EQ(log(), "");
}

// What the caller sees of a note that cannot be written is as it was; the
// same failure met again in the run is logged once; local play logs nothing.
TEST_F(FileLog, OnceARunAndNeverInLocalPlay) {
  dir.write("NOTE.7", "");
  fs::permissions(dir.file("NOTE.7"), fs::perms::owner_read);
  EXPECT_FALSE(send_note("h", "b", "`;1", "0", "0"));
  EXPECT_FALSE(send_note("h", "b", "`;1", "0", "0"));
  EXPECT_EQ(output(), "Can't open file: " + dir.file("NOTE.7") + "." +
                          std::string(kNoteNotRecorded) + "Can't open file: " + dir.file("NOTE.7") +
                          "." + std::string(kNoteNotRecorded));
  EXPECT_EQ(lines(log()), 1) << log();

  reset_door_state();
  door.host_dir = door.program_dir = dir.path();
  on_node(0);
  log_close();
  fs::remove(dir.file("K.LOG"));
  log_open(dir.file("K.LOG"));
  EXPECT_FALSE(send_note("h", "b", "`;1", "0", "0"));
  EXPECT_EQ(log(), "");
  fs::permissions(dir.file("NOTE.7"), fs::perms::owner_read | fs::perms::owner_write);
}

// A failure met before the kit opens the node's log waits for it; a run that
// ends before then (no usable KELPO.CFG) writes it to the default log.
TEST_F(FileLog, FailuresBeforeTheLogOpensWaitForIt) {
  log_close();
  fs::remove(dir.file("INFO.2"));
  EXPECT_EQ(read_info_text(kInfoUserName), "0");
  log_open(dir.file("K.LOG"));
  EXPECT_EQ(log(), "");
  flush_file_failures();
  EXPECT_NE(log().find(dir.file("INFO.2") + ": open: "), std::string::npos) << log();
  EXPECT_EQ(lines(log()), 1);
}

}  // namespace
