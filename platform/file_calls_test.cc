// Tests of the file seam and of the failing disk that tests put under it.
#include "platform/file_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <string>

#include "platform/stream.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_dir.h"

namespace {
using Dir = TempDir;
}  // namespace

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
#endif

#ifndef _WIN32  // the client caches a holder reads past: POSIX only
// Reading past a client's caches is steps of the seam, each of which a
// failing disk can fail on its own: a refused direct flag falls back to
// dropping the cached pages, a refused nudge is said, and no failed step
// stops the ones after it or changes a byte of the file.
TEST(FileSeam, ReadingPastTheCachesIsStepsThatFailOneByOne) {
  Dir d;
  d.write("f", "records");
  const struct {
    const char* name;
    FileOp op;
    int64_t nth;  // of that kind, counted from the look's first call
    int expected_bits;
    int64_t drops;  // cache drops made (FileOp::sync calls)
  } cases[] = {
      {"the flags cannot be read", FileOp::change, 1, kDirectRefused, 1},
      {"the direct flag is refused", FileOp::change, 2, kDirectRefused, 1},
      {"the nudge is refused", FileOp::write, 1, kNudgeRefused, 0},
      {"the size cannot be fetched", FileOp::stat, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = open_regular(d.file("f"), O_RDWR);
    ASSERT_GE(fd, 0);
    // Where the file system takes no direct flag at all (tmpfs), only the
    // rows that fail something else than the flag are told apart.
    const bool direct_taken = (read_past_caches(fd, FileSystemKind::fuse) & kDirectRefused) == 0;
    FaultyFiles disk;
    disk.fail(c.op, c.nth, EINVAL);
    set_file_calls(&disk);
    const int bits = read_past_caches(fd, FileSystemKind::fuse);
    set_file_calls(nullptr);
    EXPECT_EQ(disk.hits, 1);
    EXPECT_EQ(disk.count(FileOp::stat), 1);  // the size is fetched whatever failed before
    if (direct_taken) {
      EXPECT_EQ(bits, c.expected_bits);
      EXPECT_EQ(disk.count(FileOp::sync), c.drops);
    } else {
      EXPECT_EQ(bits & ~kDirectRefused, c.expected_bits & ~kDirectRefused);
    }
    file_calls().close(fd);
    EXPECT_EQ(d.read("f"), "records");
  }
}
#endif
