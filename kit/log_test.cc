// Tests of the kit's log: the line format, appending, the default name and
// whole lines when several processes write one log at once.
#include "kit/log.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_dir.h"

namespace {

// Exercises the log through its public calls inside a scratch directory, then reads the written
// file back and checks it line by line. The open log is state global to the process, so a test has
// to close it before the next one starts; the guard below does that even when an assertion returns
// early. The single-process tests that write run on a fake clock, while the concurrent one forks
// children that share nothing but the file.
std::vector<std::string> lines_in(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  // A final newline yields no extra empty element, so the sizes checked below are counts of log
  // lines.
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

// Member order matters: use_clock refers to clock, so it must be built after it and destroyed
// before it. The destructor body runs ahead of both, closing the log while the fake clock is still
// in place.
struct ClockGuard {
  FakeClock clock;
  ScopedClock use_clock{clock};
  ~ClockGuard() { log_close(); }
};

TEST(KitLog, OneTimestampedLinePerEventAppended) {
  ScratchDir dir;
  ClockGuard guard;
  write_file("DOOR.LOG", "an older line\n");
  log_open("DOOR.LOG");
  EXPECT_EQ(log_path(), "DOOR.LOG");
  log_write("Start: user Mara Quill, node 3");
  // 61 seconds moves the minute as well as the second, so a stamp taken at the first write could
  // not match the check on lines[2].
  guard.clock.advance_ms(61'000);
  log_write("Program is exiting...");
  log_close();
  log_write("after the close: not written");

  const auto lines = lines_in(read_file("DOOR.LOG"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "an older line");
  const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(\d+)\] (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, form)) << lines[1];
  EXPECT_EQ(m[1].str(), std::to_string(getpid()));
  EXPECT_EQ(m[2].str(), "Start: user Mara Quill, node 3");
  ASSERT_TRUE(std::regex_match(lines[2], m, form)) << lines[2];
  EXPECT_EQ(m[2].str(), "Program is exiting...");

  // The time is the clock seam's, in local time.
  const std::tm local = local_time(guard.clock.seconds());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // 19 is the length of "YYYY-MM-DD HH:MM:SS".
  EXPECT_EQ(lines[2].substr(0, 19), stamp);
  EXPECT_EQ(read_file("DOOR.LOG").back(), '\n');
}

TEST(KitLog, AnEventCannotForgeALine) {
  ScratchDir dir;
  ClockGuard guard;
  log_open("X.LOG");
  log_write("user Mara\r\n2026-01-01 00:00:00 [1] Sysop gave 500 minutes\x1b[2J");
  log_close();
  const auto lines = lines_in(read_file("X.LOG"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(user Mara\x0D\x0A2026-01-01)"), std::string::npos);
  EXPECT_NE(lines[0].find(R"(minutes\x1B[2J)"), std::string::npos);
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
}

TEST(KitLog, EventsAreUtf8TextWithEveryControlEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Start: user Mara Quill, node 3", "Start: user Mara Quill, node 3"},
      {"tab\tdel\x7f nul" + std::string(1, '\0') + "!", R"(tab\x09del\x7F nul\x00!)"},
      // Code page 437: the cent, pound and yen signs, e acute, a box corner.
      {"user \x9b\x9c\x9d Ren\x82"
       "e \xc9",
       "user \xc2\xa2\xc2\xa3\xc2\xa5 Ren\xc3\xa9"
       "e \xe2\x95\x94"},
      // A path the system gave in UTF-8 stays as it is.
      {"Drop file: DOOR.SYS (/srv/n\xc3\xb6"
       "de2/DOOR.SYS)",
       "Drop file: DOOR.SYS (/srv/n\xc3\xb6"
       "de2/DOOR.SYS)"},
      {"\xe2\x82\xac \xf0\x9f\x90\x95", "\xe2\x82\xac \xf0\x9f\x90\x95"},
      // UTF-8 of a C1 control, an overlong form, a cut sequence: code page 437.
      {"\xc2\x9b", "\xe2\x94\xac\xc2\xa2"},
      {"\xc0\xaf", "\xe2\x94\x94\xc2\xbb"},
      {"\xe2\x82", "\xce\x93\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_event_text(c.in), c.out) << c.in;
}

// A caller's name in code page 437 with control bytes: the log's line holds
// no byte from 0x80 to 0x9F (C1 controls to an 8-bit terminal) and no control
// but its line end.
TEST(KitLog, ANameCannotDriveTheSysopsTerminal) {
  ScratchDir dir;
  ClockGuard guard;
  log_open("X.LOG");
  log_write(
      "Start: user \x9b"
      "0;Title\x07\x9c\x9d\x1b]2;x\x1b\\\r\b\f\x7f Rex, remote, node 2");
  log_close();
  const std::string text = read_file("X.LOG");
  ASSERT_FALSE(text.empty());
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    EXPECT_FALSE(b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) << "byte " << i;
  }
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("user \xc2\xa2"
                      "0;Title\\x07\xc2\xa3\xc2\xa5\\x1B]2;x"),
            std::string::npos);
}

TEST(KitLog, ALogThatCannotBeOpenedIsSkipped) {
  ScratchDir dir;
  ClockGuard guard;
  log_open(dir.file("no/such/dir/X.LOG"));
  // The path is stored only after a successful open.
  EXPECT_EQ(log_path(), "");
  log_write("nothing happens");
  log_close();
  EXPECT_EQ(count_files(dir.path()), 0);
}

TEST(KitLog, DefaultNameIsTheProgramsWithLog) {
  std::string path = program_file();
  ASSERT_FALSE(path.empty());
  // kit_test has no extension; KELPO.EXE would give KELPO.LOG.
#ifdef _WIN32
  path.resize(path.size() - 4);  // kit_test.exe
#endif
  EXPECT_EQ(log_default_name(), path + ".LOG");
}

#ifndef _WIN32  // POSIX only: fork
// Several nodes share one log: every line arrives whole.
TEST(KitLog, ConcurrentWritersNeverTearALine) {
  ScratchDir dir;
  const int kWriters = 6, kLines = 300;
  const std::string payload(180, 'p');
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Opened after the fork, so each child appends through a stream of its own.
      log_open("SHARED.LOG");
      for (int i = 0; i < kLines; ++i) log_write("writer " + std::to_string(w) + " " + payload);
      log_close();
      // Leaves without unwinding: the child must neither run the ScratchDir destructor nor go on
      // to the remaining tests.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = lines_in(read_file("SHARED.LOG"));
  // 6 writers times 300 lines gives 1800; a lost or split line changes this count or fails the
  // pattern below.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLines));
  const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] writer \d p{180})");
  int whole = 0;
  for (const auto& l : lines) whole += std::regex_match(l, form) ? 1 : 0;
  EXPECT_EQ(whole, kWriters * kLines);
}
#endif

}  // namespace
