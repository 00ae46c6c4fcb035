// Tests of the shared opens: the hold, the 20-second wait on a fake clock,
// the plain open of nodes 0 and 1, what is refused at once, and a second
// process holding the file.
#include "platform/shared_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/wake.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_dir.h"

namespace {
using Dir = TempDir;
}  // namespace

// The wait with a fake clock: the kernel's wait, watching with the poll hook
// alone, looks every 50 ms of the clock (the fake clock's wait takes that
// time at once) and polls at each look; it gives up once 20,000 milliseconds
// have passed. On Windows, where a held file is retried, the poll hook stands
// for the kit's, which takes the time between two attempts: 50 ms there too.
namespace {
#ifdef _WIN32
constexpr int kPollTakesMs = 50;
#else
constexpr int kPollTakesMs = 0;
#endif
FakeClock* fake = nullptr;
int polls = 0;
int release_after_polls = -1;
int holder_fd = -1;
void fake_poll() {
  ++polls;
  fake->advance_ms(kPollTakesMs);
  if (polls == release_after_polls && holder_fd >= 0) {
    close(holder_fd);
    holder_fd = -1;
  }
}
int hold(const std::string& path) {
  int fd = -1;
  EXPECT_EQ(try_open_exclusive(path, false, false, false, fd), FailureKind::none);
  return fd;
}
// Another exclusive attempt at the file, let go of at once where it got it:
// held while someone holds the file.
FailureKind try_hold(const std::string& path) {
  int fd = -1;
  const FailureKind status = try_open_exclusive(path, false, false, false, fd);
  if (status == FailureKind::none) close(fd);
  return status;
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
  release_after_polls = 100;  // 5 seconds of fake time
  auto f = open_shared(d.file("f"), "rt");
  ASSERT_TRUE(f);
  EXPECT_EQ(polls, 100);
  EXPECT_EQ(clock.sleeps, 0);  // the kernel's wait, not a retry that sleeps
}

TEST_F(SharedFixture, GivesUpAfterTwentySeconds) {
  d.write("f", "data\r\n");
  holder_fd = hold(d.file("f"));
  const int64_t start = clock.now_ms;
  EXPECT_FALSE(open_shared(d.file("f"), "rt"));
  EXPECT_EQ(clock.now_ms - start, lock_wait_ms);  // each look is 50 ms of the clock
  EXPECT_EQ(polls, lock_wait_ms / 50);
  EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(SharedFixture, AFileReleasedAtTheLastMomentIsStillHad) {
  d.write("f", "data\r\n");
  holder_fd = hold(d.file("f"));
  release_after_polls = lock_wait_ms / 50 - 1;  // the request at 19,950 ms gets it
  EXPECT_TRUE(open_shared(d.file("f"), "rt"));
}

// The single attempt opens as open_shared does but never waits: a held file
// fails at once with its kind, and the same file is had once it is let go.
TEST_F(SharedFixture, OneAttemptFailsAHeldFileAtOnce) {
  d.write("f", "data\r\n");
  holder_fd = hold(d.file("f"));
  const int64_t start = clock.now_ms;
  FileFailure why;
  EXPECT_FALSE(open_shared_once(d.file("f"), "rt", &why));
  EXPECT_EQ(clock.now_ms, start);
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(why.kind, FailureKind::held);
  EXPECT_EQ(why.path, d.file("f"));
  close(holder_fd);
  holder_fd = -1;
  auto f = open_shared_once(d.file("f"), "rt", &why);
  ASSERT_TRUE(f);
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::held);  // held as a visit holds it
  EXPECT_FALSE(open_shared_once(d.file("none"), "rt", &why));
  EXPECT_EQ(why.kind, FailureKind::missing);
}

TEST_F(SharedFixture, SecondOpenInTheSameProcessIsRefused) {
  d.write("f", "x");
  auto first = open_shared(d.file("f"), "r+b");
  ASSERT_TRUE(first);
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::held);
  close_shared(first);
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::none);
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

// A read-only file (no write bit at all, or the read-only attribute) can be
// no other node's hold: it is refused at once, even to root, with the refusal
// as the reason. Node 1 still reads it.
TEST_F(SharedFixture, AReadOnlyFileIsRefusedAtOnceEvenToRoot) {
  d.write("KELPO.CFG", "/x/\r\n");
  chmod(d.file("KELPO.CFG").c_str(), 0444);
  const int64_t start = clock.now_ms;
  FileFailure why;
  EXPECT_FALSE(open_shared(d.file("KELPO.CFG"), "rt", &why));
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(clock.now_ms, start);
  EXPECT_EQ(why.kind, FailureKind::refused);
  EXPECT_EQ(why.error, EACCES);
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

#ifndef _WIN32  // the kernel's wait is the POSIX part's
// The kernel's wait keeps the clock seam's time: a look that ran its course
// with nothing on the line moves the test's clock by the look's time, one
// that something on the line ended moves it not at all, and the wait ends
// when the clock reaches its deadline, with no real time spent on it.
int line_bytes[2] = {-1, -1};
int looks = 0, events_left = 0;
void watch_the_line(WatchSet& set) {
  if (events_left > 0 && write(line_bytes[1], "k", 1) == 1) --events_left;
  set.add(line_bytes[0], POLLIN);
  set.timeout_ms = 50;
}
bool take_the_line() {
  ++looks;
  char c;
  while (read(line_bytes[0], &c, 1) == 1) {
  }
  return true;
}

TEST_F(SharedFixture, TheKernelWaitKeepsTheClockSeamsTime) {
  d.write("f", "x");
  holder_fd = hold(d.file("f"));
  ASSERT_EQ(pipe2(line_bytes, O_NONBLOCK), 0);
  looks = 0;
  events_left = 3;
  const int64_t start = clock.now_ms;
  int fd = -1;
  EXPECT_EQ(wait_for_hold(d.file("f"), false, false, start + 1000,
                          HoldWatch{watch_the_line, take_the_line}, fd),
            KernelWait::ended);
  EXPECT_EQ(clock.now_ms - start, 1000);
  EXPECT_EQ(looks, 1000 / 50 + 3);  // 20 that ran out, 3 that the line ended
  EXPECT_EQ(clock.sleeps, 0);
  close(line_bytes[0]);
  close(line_bytes[1]);
}
#endif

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
  // And an open without a hold keeps the holders off while it lasts.
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::held);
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
    EXPECT_EQ(try_open_exclusive(d.file(name), true, true, false, fd), FailureKind::not_a_file)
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

#ifndef _WIN32  // on Windows a held file cannot be opened at all to ask where it lives
// On a network file system (here a disk that says it is NFS) the attempts
// back off: each refused one still polls once, and the pauses between them
// grow from about 1 ms to about 8 ms and stay there, each within a quarter
// of its step, so that a release is seen within a few milliseconds.
TEST_F(SharedFixture, OnANetworkFileSystemTheAttemptsBackOff) {
  struct NetworkDisk : FaultyFiles {
    FileSystemKind file_system(int) override { return FileSystemKind::nfs; }
  } disk;
  struct PauseClock : FakeClock {
    std::vector<int64_t> pauses_us;
    void sleep_us(int64_t us) override {
      pauses_us.push_back(us);
      now_ms += us / 1000;
    }
  } pausing;
  ScopedClock use_clock(pausing);
  fake = &pausing;
  d.write("f", "data\r\n");
  holder_fd = hold(d.file("f"));
  release_after_polls = 12;
  ScopedFileCalls use(disk);
  EXPECT_TRUE(open_shared(d.file("f"), "rt"));
  EXPECT_EQ(polls, 12);
  ASSERT_EQ(pausing.pauses_us.size(), 12u);
  for (std::size_t i = 0; i < pausing.pauses_us.size(); ++i) {
    const int64_t step = i < 3 ? int64_t{1000} << i : 8000;
    EXPECT_GE(pausing.pauses_us[i], step * 3 / 4) << i;
    EXPECT_LE(pausing.pauses_us[i], step * 5 / 4) << i;
  }
}
#endif

// Why a shared open failed, as the layer that owns the log is told: a file
// held past the wait, a missing one, a non-file and an I/O error each come
// back as their own kind, with the step and the system's error; only the hold
// was waited for.
TEST_F(SharedFixture, AFailedOpenSaysWhy) {
  d.write("HELD", "x");
  std::filesystem::create_directory(d.file("DIR"));
  d.write("BROKEN", "x");
  struct Case {
    const char* name;
    std::function<void(FaultyFiles&)> arm;
    FailureKind kind;
    const char* step;
    int error;
    bool waits;
  } cases[] = {
      {"HELD", [](FaultyFiles&) {}, FailureKind::held, "lock", EAGAIN, true},
      {"MISSING", [](FaultyFiles&) {}, FailureKind::missing, "open", ENOENT, false},
      {"DIR", [](FaultyFiles&) {}, FailureKind::not_a_file, "open", 0, false},
      {"BROKEN", [](FaultyFiles& disk) { disk.fail(FileOp::open, 1, EIO); }, FailureKind::io,
       "open", EIO, false},
  };
#ifdef _WIN32
  cases[0].step = "open";  // the sharing mode refuses the open itself
#endif
  holder_fd = hold(d.file("HELD"));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    polls = 0;
    FaultyFiles disk;
    c.arm(disk);
    ScopedFileCalls use(disk);
    FileFailure why;
    EXPECT_FALSE(open_shared(d.file(c.name), "rt", &why));
    EXPECT_EQ(why.kind, c.kind);
    EXPECT_EQ(why.path, d.file(c.name));
    EXPECT_STREQ(why.step, c.step);
    if (c.error) {
      EXPECT_EQ(why.error, c.error);
    }
    EXPECT_EQ(polls > 0, c.waits);
  }
  // The plain open of nodes 0 and 1 says why as well.
  shared_set_node(0);
  FileFailure why;
  EXPECT_FALSE(open_shared(d.file("MISSING"), "rt", &why));
  EXPECT_EQ(why.kind, FailureKind::missing);
  EXPECT_EQ(failure_line(why), d.file("MISSING") + ": open: " + std::strerror(ENOENT));
}

// The failing disk reaches the hold's own calls: the lock and the file's facts.
// Each failing makes the open fail with that step named, without a wait.
TEST_F(SharedFixture, TheLockAndTheStatCanFail) {
  d.write("F", "x");
  const struct {
    FileOp op;
    const char* step;
  } cases[] = {{FileOp::lock, "lock"}, {FileOp::stat, "open"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FaultyFiles disk;
    disk.fail(c.op, 1, EIO);
    ScopedFileCalls use(disk);
    FileFailure why;
    EXPECT_FALSE(open_shared_update(d.file("F"), "r+b", &why));
    EXPECT_EQ(disk.hits, 1);
    EXPECT_EQ(why.kind, FailureKind::io);
    EXPECT_EQ(why.error, EIO);
    EXPECT_STREQ(why.step, c.step);
    EXPECT_EQ(polls, 0);
  }
}

// A check-and-update under the hold, swept with a failure at every call: the
// counting disk sees the lock and the stat calls, and whatever fails, the file
// holds either the old record or the new one, and a reported success the new.
TEST_F(SharedFixture, TheFaultSweepReachesTheHold) {
  FaultyFiles counting;
  {
    ScopedFileCalls use(counting);
    d.write("KELPO.DAT", "old-record");
    EXPECT_TRUE(open_shared_update(d.file("KELPO.DAT"), "r+b"));
  }
  EXPECT_GT(counting.count(FileOp::lock), 0);
  EXPECT_GT(counting.count(FileOp::stat), 0);
  sweep_file_faults([&] { d.write("KELPO.DAT", "old-record"); },
                    [&] {
                      auto f = open_shared_update(d.file("KELPO.DAT"), "r+b");
                      return f && f->write("new-record", 10) == 10u;
                    },
                    [&](bool reported) {
                      const std::string now = d.read("KELPO.DAT");
                      // A record is written in place: one cut short leaves a
                      // mixed record, but never a longer or shorter file.
                      if (reported) {
                        EXPECT_EQ(now, "new-record");
                      }
                      EXPECT_EQ(now.size(), 10u) << now;
                    });
}

#ifndef _WIN32  // POSIX only: fork
// A user of its own for the tests that need one who is not root: made with
// useradd the first time; 0 when there is none (not root, no useradd).
uid_t test_user() {
  if (geteuid() != 0) return 0;
  const char* name = "kelpo-test";
  if (!getpwnam(name) &&
      std::system("useradd --system --no-create-home --shell /usr/sbin/nologin kelpo-test "
                  ">/dev/null 2>&1") != 0)
    return 0;
  const passwd* pw = getpwnam(name);
  return pw ? pw->pw_uid : 0;
}

// A KELPO.CFG that the node's user may not write (root's, mode 0644) is no
// other node's hold: as that user the shared open ends at once, with the
// system's refusal as the reason; no attempt is repeated and no time passes on
// the clock. (In a child process, which takes the user's identity.)
TEST_F(SharedFixture, AFileThisUserMayNotWriteIsRefusedAtOnce) {
  const uid_t user = test_user();
  if (user == 0) GTEST_SKIP() << "needs root to make and become a user who is not root";
  d.write("KELPO.CFG", "/x/\r\n");
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(d.file("KELPO.CFG").c_str(), 0644), 0);
  const pid_t child = fork();
  if (child == 0) {
    const passwd* pw = getpwuid(user);
    if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(user) != 0)
      _exit(10);
    const int64_t start = clock.now_ms;
    FileFailure why;
    if (open_shared(d.file("KELPO.CFG"), "rt", &why)) _exit(11);
    if (why.kind != FailureKind::refused || why.error != EACCES) _exit(12);
    if (std::string(why.step) != "open") _exit(13);
    if (polls != 0 || clock.now_ms != start) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10 no user, 11 opened, 12 not a refusal, 13 step, 14 waited";
}

// One real second process holds the file; the opener waits for it with the
// real clock and no poll hook.
// With the system's clock the wait is the kernel's: the caller's line is
// still watched while it lasts (the poll hook runs), and the waiter reads what
// the holder wrote before it let go. The holder lets go only after it has seen
// the hook run twice, so the test needs no timing.
// A second process that holds the file `path` (as another node does) until
// it has read `wakes` bytes from the hook pipe, which the test's wait hook
// writes; then it makes its last change (`last_step` on the held descriptor,
// false for a failure) and lets go by ending. Its exit code is 0 when every
// step went through.
class OtherHolder {
 public:
  OtherHolder(const std::string& path, int wakes, const std::function<bool(int fd)>& last_step) {
    if (pipe(ready_) != 0 || pipe(hooks_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      int fd = -1;
      if (try_open_exclusive(path, false, false, false, fd) != FailureKind::none) _exit(1);
      if (write(ready_[1], "r", 1) != 1) _exit(1);
      char c;
      for (int i = 0; i < wakes; ++i)
        if (read(hooks_[0], &c, 1) != 1) _exit(1);
      _exit(last_step(fd) ? 0 : 1);  // the end is the release
    }
    // A hook that runs more often than the holder reads fills the pipe: the
    // bytes past that are dropped, never waited for.
    fcntl(hooks_[1], F_SETFL, O_NONBLOCK);
  }
  ~OtherHolder() {
    for (int fd : {ready_[0], ready_[1], hooks_[0], hooks_[1]})
      if (fd >= 0) close(fd);
  }
  // Waits until the holder has the file; false when it never got it.
  bool holds() {
    char c;
    return child_ > 0 && read(ready_[0], &c, 1) == 1;
  }
  int hook_fd() const { return hooks_[1]; }
  // The holder's exit code once it has ended.
  int exit_code() {
    int status = 0;
    if (waitpid(child_, &status, 0) != child_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  int ready_[2] = {-1, -1}, hooks_[2] = {-1, -1};
  pid_t child_ = -1;
};

// The first three bytes of the file as node 2 has them once its shared open
// for update got the file; "" when it never did.
std::string record_on_node_2(const std::string& path) {
  shared_set_node(2);
  auto f = open_shared(path, "r+b");
  shared_set_node(0);
  char bytes[4] = {};
  if (!f || f->read(bytes, 3) != 3u) return "";
  return bytes;
}

int hook_pipe = -1;
void tell_holder() {
  if (write(hook_pipe, "p", 1) != 1) {
  }
}

TEST(SharedOpenProcess, TheKernelWaitKeepsWatchingTheLine) {
  Dir d;
  d.write("KELPO.DAT", "old");
  OtherHolder holder(d.file("KELPO.DAT"), 2, [](int fd) { return pwrite(fd, "new", 3, 0) == 3; });
  ASSERT_TRUE(holder.holds());
  hook_pipe = holder.hook_fd();
  shared_set_poll(tell_holder);
  const std::string got = record_on_node_2(d.file("KELPO.DAT"));
  shared_set_poll(nullptr);
  EXPECT_EQ(got, "new");
  EXPECT_EQ(holder.exit_code(), 0);
}

// On a local disk the program's own thread makes the blocking request: the
// grant ends it with no wake-up before it. The holder lets go once the wait
// has said what it watches, right before its request; the hook that acts on
// what the line brings never runs, as nothing comes there. A key on the line
// instead breaks into the request: the program acts on it (the kit reads it)
// and asks again, and that request is granted.
int fills = 0, acts = 0;
int line_pipe[2] = {-1, -1};
void take_line(int) {
  ++acts;
  char c;
  while (read(line_pipe[0], &c, 1) == 1) {
  }
}
void fill_and_tell_holder(WatchSet& set) {
  if (++fills == 1 && write(hook_pipe, "s", 1) != 1) {
  }
  set.add(line_pipe[0], POLLIN);
}
void fill_with_a_key(WatchSet& set) {
  if (++fills == 1 && write(line_pipe[1], "k", 1) != 1) {
  }
  set.add(line_pipe[0], POLLIN);
}
void take_key_then_release(int max_ms) {
  EXPECT_EQ(max_ms, 0);  // it never sleeps in the hook
  take_line(max_ms);
  if (acts == 1 && write(hook_pipe, "a", 1) != 1) {
  }
}

TEST(SharedOpenProcess, TheKernelWaitSleepsUntilTheGrantOrTheLine) {
  const struct {
    const char* what;
    void (*fill)(WatchSet&);
    void (*act)(int);
    int fills, acts;
  } cases[] = {
      {"granted with nothing on the line", fill_and_tell_holder, take_line, 1, 0},
      {"a key breaks in, then granted", fill_with_a_key, take_key_then_release, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dir d;
    d.write("KELPO.DAT", "old");
    ASSERT_EQ(pipe2(line_pipe, O_NONBLOCK), 0);
    OtherHolder holder(d.file("KELPO.DAT"), 1, [](int fd) { return pwrite(fd, "new", 3, 0) == 3; });
    ASSERT_TRUE(holder.holds());
    hook_pipe = holder.hook_fd();
    fills = acts = 0;
    shared_set_watch(c.fill);
    shared_set_wait(c.act);
    const std::string got = record_on_node_2(d.file("KELPO.DAT"));
    shared_set_wait(nullptr);
    shared_set_watch(nullptr);
    EXPECT_EQ(got, "new");
    EXPECT_EQ(fills, c.fills);  // one request each time, the last granted
    EXPECT_EQ(acts, c.acts);    // and nothing but the line woke the program
    EXPECT_EQ(holder.exit_code(), 0);
    close(line_pipe[0]);
    close(line_pipe[1]);
  }
}

// A wait that ends while the request still waits takes the request back (the
// watch ends it, or its deadline passes): the file stays with its holder and
// nothing of the wait is left (a second wait works the same).
void short_duty(WatchSet& set) {
  set.timeout_ms = 20;
}
bool end_now() {
  return false;
}
bool go_on() {
  return true;
}

TEST(SharedOpenProcess, AnEndedKernelWaitTakesItsRequestBack) {
  Dir d;
  d.write("f", "x");
  // Record locks of two open file descriptions exclude each other even within
  // one process.
  const int holder = hold(d.file("f"));
  ASSERT_GE(holder, 0);
  const HoldWatch ended_by_act{short_duty, end_now}, ended_by_deadline{nullptr, go_on};
  for (const HoldWatch* watch : {&ended_by_act, &ended_by_deadline}) {
    for (int round = 0; round < 2; ++round) {
      int fd = -1;
      const int64_t deadline = the_clock().millis() + 30;
      EXPECT_EQ(wait_for_hold(d.file("f"), false, false, deadline, *watch, fd), KernelWait::ended);
      EXPECT_EQ(fd, -1);
    }
  }
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::held);
  close(holder);
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::none);
}

// A child forked while the program's watcher sleeps makes a watcher of its
// own for its waits and, ending the ordinary way, leaves the one it inherited
// alone (its lock and its condition are as the parent's thread left them).
TEST(SharedOpenProcess, AForkedChildWaitsAndEndsOfItsOwn) {
  Dir d;
  d.write("f", "x");
  const int holder = hold(d.file("f"));
  ASSERT_GE(holder, 0);
  int fd = -1;
  // The parent's watcher, after a round that the watch ended, asleep on its
  // condition.
  EXPECT_EQ(wait_for_hold(d.file("f"), false, false, the_clock().millis() + 30,
                          HoldWatch{short_duty, end_now}, fd),
            KernelWait::ended);
  usleep(20 * 1000);
  const pid_t child = fork();
  if (child == 0) {
    int child_fd = -1;
    const KernelWait w = wait_for_hold(d.file("f"), false, false, the_clock().millis() + 30,
                                       HoldWatch{short_duty, end_now}, child_fd);
    std::exit(w == KernelWait::ended ? 0 : 1);  // with the program's own ending
  }
  ASSERT_GT(child, 0);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10 * 1000);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_EQ(ended, child) << "the child never ended";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(holder);
}

// The wait of a FUSE mount, tried on this disk: the helper's grant is the
// program's hold, on the program's own descriptor.
int helper_holder = -1;
int helper_watches = 0;
void release_then_watch(WatchSet& set) {
  if (helper_holder >= 0) {
    close(helper_holder);
    helper_holder = -1;
  }
  set.timeout_ms = 1000;
}
bool count_watches() {
  return ++helper_watches < 50;
}

TEST(SharedOpenProcess, TheHelpersGrantIsTheProgramsHold) {
  Dir d;
  d.write("KELPO.DAT", "abc");
  helper_holder = hold(d.file("KELPO.DAT"));
  ASSERT_GE(helper_holder, 0);
  helper_watches = 0;
  int fd = -1;
  const int64_t deadline = the_clock().millis() + lock_wait_ms;
  ASSERT_EQ(wait_in_helper(d.file("KELPO.DAT"), true, false, deadline,
                           HoldWatch{release_then_watch, count_watches}, fd),
            KernelWait::held);
  ASSERT_GE(fd, 0);
  struct stat st {};
  EXPECT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 0);  // emptied once held, as asked
  // The helper has ended and left the hold with this descriptor alone.
  usleep(20 * 1000);
  EXPECT_EQ(try_hold(d.file("KELPO.DAT")), FailureKind::held);
  close(fd);
  EXPECT_EQ(try_hold(d.file("KELPO.DAT")), FailureKind::none);
}

// A wait that ends first leaves the request to the helper, which keeps none
// of the program's descriptors (a caller's line among them) and, granted the
// file later, lets it go at once and ends.
TEST(SharedOpenProcess, AnEndedHelperWaitLeavesNothingHeld) {
  Dir d;
  d.write("f", "x");
  const int holder = hold(d.file("f"));
  ASSERT_GE(holder, 0);
  int line[2];
  ASSERT_EQ(pipe(line), 0);  // inherited by a fork, as a caller's line is
  int fd = -1;
  const int64_t deadline = the_clock().millis() + lock_wait_ms;
  EXPECT_EQ(wait_in_helper(d.file("f"), false, false, deadline, HoldWatch{short_duty, end_now}, fd),
            KernelWait::ended);
  EXPECT_EQ(fd, -1);
  // The helper still waits, yet the line's last writer is this process.
  close(line[1]);
  pollfd end{line[0], POLLIN, 0};
  ASSERT_EQ(poll(&end, 1, 5000), 1);  // the end of the line, not a time-out
  char c;
  EXPECT_EQ(read(line[0], &c, 1), 0);
  close(line[0]);
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::held);
  close(holder);
  FailureKind now = FailureKind::held;
  for (int i = 0; i < 500 && now != FailureKind::none; ++i) {
    now = try_hold(d.file("f"));
    if (now != FailureKind::none) usleep(10 * 1000);
  }
  EXPECT_EQ(now, FailureKind::none);
}

// Files that answer as if on FUSE, so that the shared open waits by the
// helper here on a local disk (with nothing to look past).
struct FuseLikeFiles : SystemFileCalls {
  FileSystemKind file_system(int) override { return FileSystemKind::fuse; }
  int set_flags(int fd, int flags) override {
    return SystemFileCalls::set_flags(fd, flags & ~kOpenDirect);
  }
  int nudge_cache(int) override { return 0; }
};

std::vector<std::string> logged;
void keep_log_line(std::string_view line) {
  logged.emplace_back(line);
}

// The helpers waiting on the file at `path`: processes other than this one
// that have it open, with what ps shows of each (its name, its command line
// and its folder).
struct HelperSeen {
  pid_t pid;
  std::string name, command, folder;
};
std::vector<HelperSeen> helpers_of(const std::string& path) {
  std::vector<HelperSeen> found;
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return found;
  namespace fs = std::filesystem;
  std::error_code ec;
  // Processes come and go while the folders are read: nothing here throws.
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid_text = proc->path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(pid_text.c_str());
    if (pid == getpid()) continue;
    std::error_code fd_ec;
    bool has = false;
    for (fs::directory_iterator fd(proc->path() / "fd", fd_ec); !fd_ec && fd != end;
         fd.increment(fd_ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(fd->path(), link_ec) == real) has = true;
    }
    if (!has) continue;
    HelperSeen h{pid, "", "", ""};
    std::ifstream comm(proc->path() / "comm");
    std::getline(comm, h.name);
    std::ifstream cmdline(proc->path() / "cmdline");
    std::getline(cmdline, h.command, '\0');
    std::error_code cwd_ec;
    h.folder = fs::read_symlink(proc->path() / "cwd", cwd_ec).string();
    found.push_back(h);
  }
  return found;
}

// The helper killed while it waits: the wait sees the end of its answer pipe
// and falls back to the retry at once, which takes the file when its holder
// lets go (the holder lets go only once the retry runs). Before it is
// killed, the helper shows as what it is and keeps no folder in use.
std::string held_path;
HelperSeen killed{0, "", "", ""};
void kill_the_helper(WatchSet& set) {
  set.timeout_ms = 1000;
  if (killed.pid != 0) return;
  for (int i = 0; i < 2000; ++i) {
    for (const HelperSeen& h : helpers_of(held_path)) {
      if (h.name.rfind("KELPO lock wait", 0) != 0) continue;  // the holder, or not named yet
      killed = h;
      kill(h.pid, SIGKILL);
      return;
    }
    usleep(1000);
  }
}

TEST(SharedOpenProcess, AKilledHelperLeavesTheWaitToTheRetry) {
  Dir d;
  d.write("KELPO.DAT", "old");
  held_path = d.file("KELPO.DAT");
  OtherHolder holder(held_path, 1, [](int fd) { return pwrite(fd, "new", 3, 0) == 3; });
  ASSERT_TRUE(holder.holds());
  hook_pipe = holder.hook_fd();
  killed = HelperSeen{0, "", "", ""};
  logged.clear();
  FuseLikeFiles fuse;
  ScopedFileCalls on_fuse(fuse);
  shared_set_watch(kill_the_helper);
  shared_set_poll(tell_holder);
  shared_set_log(keep_log_line);
  shared_set_node(2);
  FileFailure why;
  auto f = open_shared(held_path, "r+b", &why);
  shared_set_node(0);
  shared_set_log(nullptr);
  shared_set_poll(nullptr);
  shared_set_watch(nullptr);
  ASSERT_NE(killed.pid, 0) << "no helper was seen";
  EXPECT_EQ(killed.name, "KELPO lock wait");
  EXPECT_EQ(killed.command.rfind("KELPO lock wait", 0), 0u) << killed.command;
  EXPECT_EQ(killed.folder, "/");
  ASSERT_TRUE(f);
  EXPECT_EQ(why.kind, FailureKind::none);
  char bytes[4] = {};
  EXPECT_EQ(f->read(bytes, 3), 3u);
  EXPECT_STREQ(bytes, "new");
  for (const std::string& line : logged) EXPECT_EQ(line.find("held"), std::string::npos) << line;
  EXPECT_EQ(holder.exit_code(), 0);
}

// With SIGCHLD ignored (the status of the helper's first process is then
// the system's, and waitpid says ECHILD) and the BBS user's process limit
// reached, the wait cannot have its helper (no process at all, or no
// grandchild), or on a local disk its watcher thread: it falls back to the
// retry at once and takes the file when its holder lets go after a moment.
// A local disk's fallback says so in one log line and looks only every
// 100 ms; no line says "held" of the file. Run as a user of its own, whose processes the limit
// counts.
TEST(SharedOpenProcess, WithNoProcessToBeHadTheWaitFallsBackToTheRetry) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user with no other processes";
  struct Case {
    const char* what;
    bool on_fuse;
    rlim_t processes;  // the limit, counting the waiting program itself
    std::size_t log_lines;
  };
  const Case cases[] = {
      {"helper: no process", true, 1, 0},
      {"helper: a first process but no helper", true, 2, 0},
      {"local disk: no thread", false, 1, 1},
  };
  for (const Case& c : cases) {
    Dir d;
    d.write("KELPO.DAT", "old");
    ASSERT_EQ(chmod(d.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(d.file("KELPO.DAT").c_str(), 0666), 0);
    const int holder = hold(d.file("KELPO.DAT"));
    ASSERT_GE(holder, 0);
    const pid_t child = fork();
    if (child == 0) {
      close(holder);  // the hold is the parent's alone
      signal(SIGCHLD, SIG_IGN);
      const uid_t user = 61000 + static_cast<uid_t>(getpid() % 4000);
      if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(10);
      const rlimit limit{c.processes, c.processes};
      if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(11);
      FuseLikeFiles fuse;
      if (c.on_fuse) set_file_calls(&fuse);
      logged.clear();
      shared_set_log(keep_log_line);
      shared_set_node(2);
      FileFailure why;
      const int64_t attempts_before = shared_wait_stats().attempts;
      auto f = open_shared(d.file("KELPO.DAT"), "r+b", &why);
      if (!f) _exit(why.kind == FailureKind::held ? 12 : 13);
      if (logged.size() != c.log_lines) _exit(14);
      for (const std::string& line : logged)
        if (line.find("held") != std::string::npos) _exit(15);
      // A look every 100 ms on a local disk: a few over the moment of the
      // hold, where a retry at the kit's pace makes a hundred.
      if (!c.on_fuse && shared_wait_stats().attempts - attempts_before > 30) _exit(16);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    usleep(300 * 1000);
    close(holder);  // let go after a moment
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << c.what
        << ": 10 no user, 11 no limit, 12 held, 13 another failure, 14 log, 15 said held, "
           "16 looked too often";
  }
}

// A holder that replaces the file by a rename (KELPOCFG saving KELPO.CFG, an
// Uninstall's copy of the menu file) lets go of a file no longer at the
// name: the waiter takes the one that stands there now, never the old one.
// Where the holder keeps the new one held a while, the waiter waits for it as
// it waited for the first: a look every 50 ms of the poll hook's watch, where
// a retry would look at the pace of the hook itself, thousands of times.
int replaced_polls = 0;
void count_and_tell_holder() {
  ++replaced_polls;
  tell_holder();
}

TEST(SharedOpenProcess, AFileReplacedWhileWaitedForIsTakenAnew) {
  for (const bool keeps_new_held : {false, true}) {
    SCOPED_TRACE(keeps_new_held ? "the new file held a while" : "the new file free");
    Dir d;
    d.write("KELPO.CFG", "old");
    OtherHolder holder(d.file("KELPO.CFG"), 2, [&](int old_fd) {
      d.write("KELPO.$$$", "new");
      int new_fd = -1;
      if (keeps_new_held &&
          try_open_exclusive(d.file("KELPO.$$$"), false, false, false, new_fd) != FailureKind::none)
        return false;
      if (rename(d.file("KELPO.$$$").c_str(), d.file("KELPO.CFG").c_str()) != 0) return false;
      if (!keeps_new_held) return true;
      close(old_fd);  // the old file is let go; the new one stays held until the end
      return usleep(300 * 1000) == 0;
    });
    ASSERT_TRUE(holder.holds());
    hook_pipe = holder.hook_fd();
    replaced_polls = 0;
    shared_set_poll(count_and_tell_holder);
    shared_set_node(2);
    auto f = open_shared(d.file("KELPO.CFG"), "rt");
    shared_set_node(0);
    shared_set_poll(nullptr);
    ASSERT_TRUE(f);
    std::string line;
    ASSERT_TRUE(f->read_line(line, 80));
    EXPECT_EQ(line, "new");
    EXPECT_LT(replaced_polls, 30);
    EXPECT_EQ(holder.exit_code(), 0);
  }
}

TEST(SharedOpenProcess, WaitsForAnotherProcess) {
  Dir d;
  d.write("f", "x");
  OtherHolder holder(d.file("f"), 0, [](int) { return usleep(300 * 1000) == 0; });
  ASSERT_TRUE(holder.holds());
  shared_set_node(5);
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::held);
  auto f = open_shared(d.file("f"), "rt");
  EXPECT_TRUE(f);
  shared_set_node(0);
  EXPECT_EQ(holder.exit_code(), 0);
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
  ASSERT_EQ(try_open_exclusive(path, false, false, false, fd), FailureKind::none);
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
  EXPECT_EQ(try_hold(d.file("f")), FailureKind::held);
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
