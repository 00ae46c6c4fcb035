// Tests of the DOS-style streams, the shared opens and the generator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_replace.h"
#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include "platform/file_calls.h"
#include "platform/random.h"
#include "platform/shared_open.h"
#include "platform/stream.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_dir.h"

namespace {

using Dir = TempDir;

std::vector<std::string> read_all(const std::string& path, std::size_t limit, const char* mode) {
  auto f = open_stream(path, mode);
  std::vector<std::string> lines;
  std::string line;
  while (f && f->read_line(line, limit)) lines.push_back(line);
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(TextStream, LineEndsCtrlZAndLimits) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t limit;
    Lines lines;
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\n", 39, {"ab\n", "cd\n"}},
      {"bare LF", "ab\ncd", 39, {"ab\n", "cd"}},
      {"lone CR kept", "a\rb\r\n", 39, {"a\rb\n"}},
      {"Ctrl-Z ends",
       "ab\r\n\x1a"
       "cd\r\n",
       39,
       {"ab\n"}},
      {"long line split", "abcdefgh\r\n", 3, {"abc", "def", "gh\n"}},
      // A line of exactly the limit leaves its line end for the next read.
      {"exact limit", "abc\r\nd", 3, {"abc", "\n", "d"}},
      {"one less than limit", "ab\r\n", 3, {"ab\n"}},
      {"empty file", "", 39, {}},
      {"blank lines", "\r\n\r\nx", 69, {"\n", "\n", "x"}},
  };
  Dir d;
  for (auto& c : cases) {
    d.write("f", c.bytes);
    EXPECT_EQ(read_all(d.file("f"), c.limit, "rt"), c.lines) << c.name;
  }
}

TEST(TextStream, ReadPastEndLeavesTheBufferAlone) {
  Dir d;
  d.write("f", "one\r\n");
  auto f = open_stream(d.file("f"), "rt");
  std::string buf;
  ASSERT_TRUE(f->read_line(buf, 39));
  EXPECT_FALSE(f->read_line(buf, 39));
  EXPECT_EQ(buf, "one\n");
}

TEST(TextStream, WritesCrLfInTextModeOnly) {
  Dir d;
  {
    auto f = open_stream(d.file("t"), "wt");
    ASSERT_TRUE(f->write_text("C:\\DOG\\\n2\n"));
  }
  EXPECT_EQ(d.read("t"), "C:\\DOG\\\r\n2\r\n");
  {
    auto f = open_stream(d.file("b"), "wb");
    ASSERT_TRUE(f->write_text("a\nb"));
  }
  EXPECT_EQ(d.read("b"), "a\nb");
  {
    auto f = open_stream(d.file("t"), "a+t");
    std::string line;
    while (f->read_line(line, 80)) {
    }
    ASSERT_TRUE(f->write_text("x\n"));
  }
  EXPECT_EQ(d.read("t"), "C:\\DOG\\\r\n2\r\nx\r\n");
}

TEST(TextStream, AppendingCutsATrailingCtrlZ) {
  Dir d;
  d.write("n", "old\r\n\x1a");
  {
    auto f = open_stream(d.file("n"), "a+t");
    ASSERT_TRUE(f->write_text("new\n"));
  }
  EXPECT_EQ(d.read("n"), "old\r\nnew\r\n");
  d.write("b", "x\x1a");
  open_stream(d.file("b"), "ab");  // binary appends keep every byte
  EXPECT_EQ(d.read("b"), "x\x1a");
}

#ifndef _WIN32  // POSIX only: Windows opens no directory as a file
TEST(TextStream, AReadErrorIsNotTheEndOfTheFile) {
  Dir d;
  d.write("f", "one\r\n");
  auto f = open_stream(d.file("f"), "rt");
  std::string line;
  while (f->read_line(line, 80)) {
  }
  EXPECT_FALSE(f->read_failed());
  // Reading a directory fails with an error (open_stream never opens one).
  StreamMode mode;
  ASSERT_TRUE(parse_stream_mode("rt", mode));
  Stream dir(::open(d.path().c_str(), O_RDONLY | O_CLOEXEC), mode);
  EXPECT_FALSE(dir.read_line(line, 80));
  EXPECT_TRUE(dir.read_failed());
}
#endif

TEST(TextStream, ShortWriteIsReported) {
  Dir d;
  auto f = open_stream(d.file("b"), "ab");
  set_disk_full_after(10);
  const std::string record(715, 'x');
  EXPECT_EQ(f->write(record.data(), record.size()), 10u);
  set_disk_full_after(-1);
}

TEST(AtomicReplace, TakesTheOldFilesPlaceAndLeavesNothingBeside) {
  Dir d;
  d.write("F", "old contents");
  EXPECT_TRUE(replace_file(d.file("F"), "new\r\n").ok());
  EXPECT_EQ(d.read("F"), "new\r\n");
  ReplaceOptions o;
  const std::string fixed = d.file("F.$$$");
  o.temp_path = fixed;
  d.write("F.$$$", "a left-over");
  EXPECT_TRUE(replace_file(d.file("F"), "newer", o).ok());
  EXPECT_EQ(d.read("F"), "newer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
  // Nothing of a replace that is dropped unfinished stays, and the file is whole.
  {
    FileReplace r;
    ASSERT_TRUE(begin_replace(r, d.file("F")).ok());
    replace_write(r, "half");
  }
  EXPECT_EQ(d.read("F"), "newer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
}

TEST(StreamMode, Parses) {
  StreamMode m;
  ASSERT_TRUE(parse_stream_mode("r+b", m));
  EXPECT_TRUE(m.read && m.write && !m.text && !m.create);
  ASSERT_TRUE(parse_stream_mode("a+t", m));
  EXPECT_TRUE(m.read && m.write && m.append && m.create && m.text);
  ASSERT_TRUE(parse_stream_mode("wb", m));
  EXPECT_TRUE(m.truncate && m.create && !m.read);
  EXPECT_FALSE(parse_stream_mode("x", m));
  EXPECT_FALSE(parse_stream_mode("rq", m));
}

// The retry loop with a fake clock: every refused attempt polls once; the
// call gives up at the first refusal once 20,000 milliseconds have passed.
namespace {
FakeClock* fake = nullptr;
int polls = 0;
int release_after_polls = -1;
int holder_fd = -1;
void fake_poll() {
  ++polls;
  fake->advance_ms(10);
  if (polls == release_after_polls && holder_fd >= 0) {
    close(holder_fd);
    holder_fd = -1;
  }
}
int hold(const std::string& path) {
  int fd = -1;
  EXPECT_EQ(try_open_exclusive(path, false, false, false, fd), OpenStatus::ok);
  return fd;
}
struct SharedFixture : ::testing::Test {
  FakeClock clock;
  ScopedClock use_clock{clock};
  Dir d;
  void SetUp() override {
    fake = &clock;
    polls = 0;
    release_after_polls = -1;
    shared_set_poll(fake_poll);
    shared_set_node(2);
  }
  void TearDown() override {
    if (holder_fd >= 0) close(holder_fd);
    holder_fd = -1;
    shared_set_poll(nullptr);
    shared_set_node(0);
  }
};
}  // namespace

TEST_F(SharedFixture, HeldFileOpensAsSoonAsReleased) {
  d.write("f", "data\r\n");
  holder_fd = hold(d.file("f"));
  release_after_polls = 500;  // 5 seconds of fake time
  auto f = open_shared(d.file("f"), "rt");
  ASSERT_TRUE(f);
  EXPECT_EQ(polls, 500);
}

TEST_F(SharedFixture, GivesUpAfterTwentySeconds) {
  d.write("f", "data\r\n");
  holder_fd = hold(d.file("f"));
  const int64_t start = clock.now_ms;
  EXPECT_FALSE(open_shared(d.file("f"), "rt"));
  EXPECT_EQ(clock.now_ms - start, lock_wait_ms);  // each poll moves the fake clock 10 ms
  EXPECT_EQ(polls, lock_wait_ms / 10);
}

TEST_F(SharedFixture, AFileReleasedAtTheLastMomentIsStillHad) {
  d.write("f", "data\r\n");
  holder_fd = hold(d.file("f"));
  release_after_polls = lock_wait_ms / 10 - 1;  // the attempt at 19,990 ms gets it
  EXPECT_TRUE(open_shared(d.file("f"), "rt"));
}

TEST_F(SharedFixture, SecondOpenInTheSameProcessIsRefused) {
  d.write("f", "x");
  auto first = open_shared(d.file("f"), "r+b");
  ASSERT_TRUE(first);
  int fd = -1;
  EXPECT_EQ(try_open_exclusive(d.file("f"), false, false, false, fd), OpenStatus::denied);
  close_shared(first);
  EXPECT_EQ(try_open_exclusive(d.file("f"), false, false, false, fd), OpenStatus::ok);
  close(fd);
}

TEST_F(SharedFixture, MissingFileFailsAtOnceAndAppendCreates) {
  EXPECT_FALSE(open_shared(d.file("none"), "rt"));
  EXPECT_FALSE(open_shared(d.file("none"), "a+t"));  // the news file is not made on these nodes
  EXPECT_EQ(polls, 0);
  auto f = open_shared_append(d.file("NOTE.1"), "ab");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write("abc", 3), 3u);
  close_shared(f);
  f = open_shared_append(d.file("NOTE.1"), "ab");
  EXPECT_EQ(f->write("de", 2), 2u);
  close_shared(f);
  EXPECT_EQ(d.read("NOTE.1"), "abcde");
}

TEST_F(SharedFixture, ReadOnlyFileIsDeniedEvenToRoot) {
  d.write("KELPO.CFG", "/x/\r\n");
  chmod(d.file("KELPO.CFG").c_str(), 0444);
  EXPECT_FALSE(open_shared(d.file("KELPO.CFG"), "rt"));
  EXPECT_GT(polls, 1000);  // it was retried for the whole wait
  shared_set_node(1);
  EXPECT_TRUE(open_shared(d.file("KELPO.CFG"), "rt"));
}

TEST_F(SharedFixture, CreateEmptiesOnlyUnderTheHold) {
  d.write("KELPO.DAT", "old contents");
  holder_fd = hold(d.file("KELPO.DAT"));
  release_after_polls = 3;
  auto f = open_shared_create(d.file("KELPO.DAT"), "wb");
  ASSERT_TRUE(f);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(d.read("KELPO.DAT"), "");
}

#ifndef _WIN32  // POSIX only: the page cache and O_DIRECT
// The steps that read past a client's caches belong to shared file systems
// only: on a local disk the page cache is the one every process sees, and
// reads through it keep the door quick.
TEST_F(SharedFixture, AHoldOnALocalDiskKeepsThePageCache) {
  d.write("KELPO.DAT", std::string(41, 'x'));
  auto f = open_shared_update(d.file("KELPO.DAT"), "r+b");
  ASSERT_TRUE(f);
  EXPECT_EQ(file_system_kind(f->fd()), FileSystemKind::local);
  EXPECT_EQ(fcntl(f->fd(), F_GETFL) & O_DIRECT, 0);
  char byte = 0;
  EXPECT_EQ(f->read(&byte, 1), 1u);  // an unaligned read of one byte still works
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(shared_wait_stats().direct_refused, 0);
}
#endif

#ifndef _WIN32  // on Windows a held file is not shared with any other open at all
TEST_F(SharedFixture, NodesZeroAndOneOpenWithoutHolds) {
  d.write("f", "x");
  holder_fd = hold(d.file("f"));
  shared_set_node(1);
  EXPECT_TRUE(open_shared(d.file("f"), "rt"));
  shared_set_node(0);
  EXPECT_TRUE(open_shared(d.file("f"), "rt"));
  EXPECT_TRUE(open_shared(d.file("new"), "a+t"));  // the plain open makes it
  EXPECT_EQ(polls, 0);
}
#else
TEST_F(SharedFixture, AHeldFileIsSharedWithNoOtherOpen) {
  d.write("f", "x");
  holder_fd = hold(d.file("f"));
  shared_set_node(1);
  EXPECT_FALSE(open_shared(d.file("f"), "rt"));  // the sharing mode refuses even a plain reader
  close(holder_fd);
  holder_fd = -1;
  auto plain = open_shared(d.file("f"), "rt");
  ASSERT_TRUE(plain);
  int fd = -1;  // and an open without a hold keeps the holders off while it lasts
  EXPECT_EQ(try_open_exclusive(d.file("f"), false, false, false, fd), OpenStatus::denied);
  EXPECT_EQ(polls, 0);
}
#endif

TEST_F(SharedFixture, PlainOpenReadsButNeverWritesAReadOnlyFile) {
  using Opener = std::unique_ptr<Stream> (*)(const std::string&, std::string_view);
  struct Row {
    const char* name;
    Opener open;
    const char* mode;
    bool opens;
  } rows[] = {
      {"read", open_shared, "rt", true},
      {"record update", open_shared, "r+b", false},
      {"news append", open_shared, "a+t", false},
      {"notes append", open_shared_append, "ab", false},
      {"record rewrite", open_shared_create, "wb", false},
      {"check and update", open_shared_update, "r+b", false},
  };
  d.write("F", "kept\r\n");
  chmod(d.file("F").c_str(), 0444);
  for (int16_t node : {0, 1}) {
    shared_set_node(node);
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.name) + " on node " + std::to_string(node));
      auto f = r.open(d.file("F"), r.mode);
      EXPECT_EQ(static_cast<bool>(f), r.opens);
      close_shared(f);
      EXPECT_EQ(d.read("F"), "kept\r\n");
    }
  }
  EXPECT_EQ(polls, 0);
}

#ifndef _WIN32  // POSIX only: FIFOs, sockets and symbolic links
// Something that is not an ordinary file where a file should be (a FIFO with no
// writer, which blocks a plain open for reading forever, a socket, a directory,
// or a link to one of them) is refused at once by every way of opening, on
// every node, without a wait.
TEST_F(SharedFixture, OnlyOrdinaryFilesOpen) {
  ASSERT_EQ(mkfifo(d.file("FIFO").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(d.file("DIR").c_str(), 0777), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", d.file("SOCK").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(symlink(d.file("FIFO").c_str(), d.file("LINK").c_str()), 0);
  using Opener = std::unique_ptr<Stream> (*)(const std::string&, std::string_view);
  const std::pair<Opener, const char*> openers[] = {
      {open_stream, "rt"},        {open_stream, "rb"},         {open_stream, "r+b"},
      {open_stream, "a+t"},       {open_stream, "wt"},         {open_shared, "rt"},
      {open_shared, "r+b"},       {open_shared, "a+t"},        {open_shared_append, "ab"},
      {open_shared_create, "wb"}, {open_shared_update, "r+b"},
  };
  for (const char* name : {"FIFO", "DIR", "SOCK", "LINK"}) {
    for (int16_t node : {0, 1, 2}) {
      shared_set_node(node);
      for (const auto& [open, mode] : openers) {
        SCOPED_TRACE(std::string(name) + " " + mode + " node " + std::to_string(node));
        EXPECT_FALSE(open(d.file(name), mode));
      }
    }
    int fd = -1;
    EXPECT_EQ(try_open_exclusive(d.file(name), true, true, false, fd), OpenStatus::not_a_file)
        << name;
  }
  EXPECT_EQ(polls, 0);
  close(sock);
  // A link to an ordinary file is followed, as the sysop may have made it.
  d.write("REAL", "x\r\n");
  ASSERT_EQ(symlink(d.file("REAL").c_str(), d.file("TOREAL").c_str()), 0);
  EXPECT_TRUE(open_shared(d.file("TOREAL"), "rt"));
}
#endif

// A text file past the read limit (sparse, so it costs no disk) is one that
// cannot be opened; any other stream reads no further than the limit, and a
// read past it fails as an unreadable file does.
TEST(TextStream, ReadingStopsAtTheLimit) {
  Dir d;
  d.write("big", "");
  ASSERT_EQ(truncate(d.file("big").c_str(), kStreamReadLimit * 4), 0);
  EXPECT_FALSE(open_stream(d.file("big"), "rt"));
  EXPECT_FALSE(open_stream(d.file("big"), "a+t"));
  EXPECT_FALSE(open_shared(d.file("big"), "rt"));
  auto f = open_stream(d.file("big"), "rb");
  ASSERT_TRUE(f);
  std::string line;
  int64_t lines = 0;
  while (f->read_line(line, 80)) ++lines;
  EXPECT_TRUE(f->read_failed());
  EXPECT_EQ(lines, (kStreamReadLimit + 79) / 80);
  f = open_stream(d.file("big"), "rb");
  std::string bytes(4096, 'x');
  int64_t total = 0;
  while (std::size_t got = f->read(bytes.data(), bytes.size())) total += got;
  EXPECT_EQ(total, kStreamReadLimit);
  EXPECT_TRUE(f->read_failed());
}

#ifndef _WIN32  // POSIX only: fork
// A call interrupted by a signal is made again, so an interrupted write is
// still whole; once the program is asked to stop, the interrupted call fails
// instead (in a child process: the stop request lasts for the process).
TEST(FileSeam, AnInterruptIsRetriedUnlessTheProgramIsStopping) {
  Dir d;
  {
    FaultyFiles disk;
    disk.interrupt(FileOp::write, 1);
    disk.interrupt(FileOp::read, 1);
    set_file_calls(&disk);
    auto f = open_stream(d.file("f"), "w+b");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->write("abc", 3), 3u);
    f->seek(0, 0);
    char got[4] = {};
    EXPECT_EQ(f->read(got, 3), 3u);
    set_file_calls(nullptr);
    EXPECT_EQ(disk.hits, 2);
    EXPECT_EQ(std::string(got), "abc");
  }
  const pid_t child = fork();
  if (child == 0) {
    request_stop();
    FaultyFiles disk;
    disk.interrupt(FileOp::write, 1);
    set_file_calls(&disk);
    auto f = open_stream(d.file("g"), "wb");
    _exit(f && f->write("abc", 3) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The failing disk hits the call it names, once, and counts every call.
TEST(FileSeam, FaultsHitTheNamedCallOnce) {
  Dir d;
  FaultyFiles disk;
  disk.fail(FileOp::write, 2, EIO);
  disk.short_write(3, 1);
  set_file_calls(&disk);
  auto f = open_stream(d.file("f"), "wb");
  EXPECT_EQ(f->write("a", 1), 1u);
  EXPECT_EQ(f->write("b", 1), 0u);   // the second write fails
  EXPECT_EQ(f->write("cd", 2), 1u);  // the third is short, and then the disk is full
  EXPECT_EQ(f->write("e", 1), 0u);
  set_file_calls(nullptr);
  EXPECT_EQ(d.read("f"), "ac");
  EXPECT_EQ(disk.hits, 2);
  EXPECT_EQ(disk.count(FileOp::open), 1);
}

// One real second process holds the file; the opener waits for it with the
// real clock and no poll hook.
// With the system's clock the wait is the kernel's: the caller's line is
// still watched while it lasts (the poll hook runs), and the waiter reads what
// the holder wrote before it let go. The holder lets go only after it has seen
// the hook run twice, so the test needs no timing.
int hook_pipe = -1;
void tell_holder() {
  if (write(hook_pipe, "p", 1) != 1) {
  }
}

TEST(SharedOpenProcess, TheKernelWaitKeepsWatchingTheLine) {
  Dir d;
  d.write("KELPO.DAT", "old");
  int ready[2], hooks[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hooks), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = -1;
    if (try_open_exclusive(d.file("KELPO.DAT"), false, false, false, fd) != OpenStatus::ok)
      _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    char c[2];
    if (read(hooks[0], &c[0], 1) != 1 || read(hooks[0], &c[1], 1) != 1) _exit(1);
    if (pwrite(fd, "new", 3, 0) != 3) _exit(1);
    _exit(0);  // the release
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  hook_pipe = hooks[1];
  shared_set_poll(tell_holder);
  shared_set_node(2);
  auto f = open_shared(d.file("KELPO.DAT"), "r+b");
  shared_set_node(0);
  shared_set_poll(nullptr);
  ASSERT_TRUE(f);
  char bytes[4] = {};
  EXPECT_EQ(f->read(bytes, 3), 3u);
  EXPECT_STREQ(bytes, "new");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], hooks[0], hooks[1]}) close(fd);
}

TEST(SharedOpenProcess, WaitsForAnotherProcess) {
  Dir d;
  d.write("f", "x");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = -1;
    if (try_open_exclusive(d.file("f"), false, false, false, fd) != OpenStatus::ok) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    usleep(300 * 1000);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  shared_set_node(5);
  int fd = -1;
  EXPECT_EQ(try_open_exclusive(d.file("f"), false, false, false, fd), OpenStatus::denied);
  auto f = open_shared(d.file("f"), "rt");
  EXPECT_TRUE(f);
  shared_set_node(0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(ready[0]);
  close(ready[1]);
}
#else
// The same race on Windows: this test program started again as the holder,
// which takes the file, says so with a marker file, holds it for
// KELPO_HOLD_MS and lets go by ending.
TEST(SharedOpenProcess, HolderForTheRace) {
  const char* path = std::getenv("KELPO_HOLD");
  if (!path) GTEST_SKIP() << "the holder of WaitsForAnotherProcess (and of the door race)";
  const char* ms = std::getenv("KELPO_HOLD_MS");
  int fd = -1;
  ASSERT_EQ(try_open_exclusive(path, false, false, false, fd), OpenStatus::ok);
  std::ofstream(std::string(path) + ".held") << "held";
  Sleep(ms ? std::atoi(ms) : 300);
  close(fd);
}

TEST(SharedOpenProcess, WaitsForAnotherProcess) {
  Dir d;
  d.write("f", "x");
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  std::string command =
      std::string("\"") + self + "\" --gtest_filter=SharedOpenProcess.HolderForTheRace";
  SetEnvironmentVariableA("KELPO_HOLD", d.file("f").c_str());
  SetEnvironmentVariableA("KELPO_HOLD_MS", "300");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &si, &pi);
  SetEnvironmentVariableA("KELPO_HOLD", nullptr);
  SetEnvironmentVariableA("KELPO_HOLD_MS", nullptr);
  ASSERT_TRUE(started);
  for (int i = 0; i < 3000 && !std::filesystem::exists(d.file("f.held")); ++i) Sleep(5);
  ASSERT_TRUE(std::filesystem::exists(d.file("f.held")));
  shared_set_node(5);
  int fd = -1;
  EXPECT_EQ(try_open_exclusive(d.file("f"), false, false, false, fd), OpenStatus::denied);
  auto f = open_shared(d.file("f"), "rt");  // waits for the holder to end, then has it
  EXPECT_TRUE(f);
  shared_set_node(0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}
#endif

TEST(Random, IsTheDosRunTimeSequence) {
  seed_random(1);
  // The first values of the 16-bit DOS run time's generator after seeding with 1.
  const int16_t expected[] = {346, 130, 10982, 1090, 11656, 7117, 17595};
  for (int16_t e : expected) EXPECT_EQ(next_random(), e);
  for (int i = 0; i < 1000; ++i) {
    int16_t v = next_random();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

// A shared folder whose locks never reach the file server keeps apart only the
// nodes of one machine; the door names such a mount in its log.
TEST(SharedMounts, LocksThatStayOnThisMachineAreFound) {
  struct Case {
    const char* line;
    bool local_only;
  };
  const Case cases[] = {
      {"36 25 0:45 / /bbs rw,relatime shared:1 - nfs srv:/bbs rw,vers=3,nolock,proto=tcp", true},
      {"36 25 0:45 / /bbs rw,relatime - nfs4 srv:/bbs rw,vers=4.2,local_lock=none", false},
      {"36 25 0:45 / /bbs rw,relatime - nfs4 srv:/bbs rw,vers=4.2,local_lock=posix", true},
      {"36 25 0:45 / /bbs rw,relatime - nfs srv:/bbs rw,vers=3,local_lock=all", true},
      {"36 25 0:45 / /bbs rw,nolock - nfs srv:/bbs rw,vers=3", true},
      {"40 25 0:50 / /bbs rw - cifs //srv/bbs rw,vers=3.1.1,nobrl,cache=strict", true},
      {"40 25 0:50 / /bbs rw - cifs //srv/bbs rw,vers=3.1.1,cache=strict", false},
      {"41 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw,nolock", false},  // not a network mount
      {"42 25 0:60 / /mnt rw - fuse.glusterfs 127.0.0.2:/v rw,user_id=0", false},
      {"no separator at all", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mount_keeps_locks_local(c.line), c.local_only) << c.line;
  EXPECT_FALSE(locks_stay_on_this_machine("/tmp"));  // the test machine's own disk
}
