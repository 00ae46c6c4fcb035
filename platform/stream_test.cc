// Tests of the DOS-style streams: line ends, Ctrl-Z, line limits, the modes,
// short writes and the read limit.
#include "platform/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/shared_open.h"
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
  // A binary stream that keeps the text rules by hand cuts it when it asks,
  // the last Ctrl-Z only.
  d.write("c", "y\x1a\x1a");
  auto by_hand = open_stream(d.file("c"), "a+b");
  by_hand->drop_trailing_ctrl_z();
  by_hand.reset();
  EXPECT_EQ(d.read("c"), "y\x1a");
}

// A positioned read takes the bytes at its offset whatever the stream's
// place, leaves the place alone, is short only at the end, is made again
// after a signal and says a read error.
TEST(Stream, ReadsAtAnOffsetWithoutMovingItsPlace) {
  Dir d;
  d.write("r", "0123456789");
  auto f = open_stream(d.file("r"), "rb");
  ASSERT_TRUE(f->seek(2, SEEK_SET));
  char got[8] = {};
  EXPECT_EQ(f->read_at(5, got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "567");
  EXPECT_EQ(f->tell(), 2);
  EXPECT_EQ(f->read_at(8, got, 8), 2);
  EXPECT_EQ(f->read_at(10, got, 1), 0);
  FaultyFiles disk;
  ScopedFileCalls on(disk);
  disk.interrupt(FileOp::read, 1);
  EXPECT_EQ(f->read_at(0, got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "01");
  disk.fail(FileOp::read, 1, EIO);
  errno = 0;
  EXPECT_EQ(f->read_at(0, got, 2), -1);
  EXPECT_EQ(errno, EIO);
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

// A text file past the read limit (sparse, so it costs no disk) is one that
// cannot be opened; any other stream reads no further than the limit, and a
// read past it fails as an unreadable file does.
// A file of exactly the limit is read whole, its end an end and no failure;
// one byte more and the read past the limit fails.
TEST(TextStream, AFileOfExactlyTheLimitIsReadWhole) {
  Dir d;
  for (const int64_t extra : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(extra);
    d.write("edge", "");
    ASSERT_EQ(truncate(d.file("edge").c_str(), kStreamReadLimit + extra), 0);
    EXPECT_EQ(open_stream(d.file("edge"), "rt") != nullptr, extra == 0);
    auto f = open_stream(d.file("edge"), "rb");
    ASSERT_TRUE(f);
    std::string bytes(1 << 20, 'x');
    int64_t total = 0;
    while (std::size_t got = f->read(bytes.data(), bytes.size())) total += got;
    EXPECT_EQ(total, kStreamReadLimit);
    EXPECT_EQ(f->read_failed(), extra != 0);
    f = open_stream(d.file("edge"), "rb");
    std::string line;
    while (f->read_line(line, 1 << 16)) {
    }
    EXPECT_EQ(f->read_failed(), extra != 0);
  }
}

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
