// Tests of the lines over descriptors: a serial line set raw and put back, a
// dead line that stays dead, and the check of an inherited handle.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "kit/line.h"
#include "platform/stop.h"
#include "platform/wake.h"

namespace {

TEST(SerialLine, RawForTheRunAndPutBackAfter) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    auto line = make_serial_line(dup(slave), "serial line");
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_oflag & OPOST);
    EXPECT_FALSE(during.c_iflag & ICRNL);
    ASSERT_EQ(write(master, "a\r", 2), 2);
    uint8_t buf[8];
    EXPECT_EQ(line->read(buf, sizeof buf, 1000), 2);
    EXPECT_EQ(buf[1], '\r');  // no CR to LF translation
    const uint8_t out[] = {'\n', '\r'};
    EXPECT_TRUE(line->write(out, 2));
    char got[8];
    EXPECT_EQ(read(master, got, sizeof got), 2);  // no LF to CR LF expansion
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  close(master);
  close(slave);
}

TEST(FdLine, EndOfInputIsAHangUpThatStays) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto line = make_fd_line(p[0], STDOUT_FILENO, "pipe");
  close(p[1]);
  uint8_t buf[8];
  EXPECT_EQ(line->read(buf, sizeof buf, 1000), -1);
  EXPECT_EQ(line->read(buf, sizeof buf, 1000), -1);
  close(p[0]);
}

// A wait without limit on a silent line ends at once for a wake-up: one
// posted before the wait began (a signal that came just before it), one from
// another thread while it waits, and a stop request. The wake-up is taken.
TEST(FdLine, AWakeUpEndsAWaitWithoutLimit) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto line = make_fd_line(in[0], out[1], "pipe");
  uint8_t buf[8];
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    std::thread poster;
    if (how == 0) {
      wake_post();
    } else {
      poster = std::thread([how] {
        if (how == 1)
          wake_post();
        else
          request_stop(StopKind::hang_up);
      });
    }
    EXPECT_EQ(line->read(buf, sizeof buf, -1), 0);
    if (poster.joinable()) poster.join();
    EXPECT_FALSE(wake_wait(0));  // nothing left over to wake the next wait
    if (how == 2) {
      EXPECT_TRUE(stop_requested());
      clear_stop_request();
    }
  }
  line.reset();
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

TEST(FdLine, AWriteToAClosedReaderFails) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  signal(SIGPIPE, SIG_IGN);
  auto line = make_fd_line(STDIN_FILENO, p[1], "pipe");
  close(p[0]);
  const uint8_t b[] = {'x'};
  EXPECT_FALSE(line->write(b, 1));
  EXPECT_FALSE(line->write(b, 1));
  close(p[1]);
}

TEST(DescriptorKind, OnlySocketsAreSocketsAndFilesAreNoLine) {
  int sv[2], p[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(p), 0);
  char name[] = "/tmp/kelpo-line-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(descriptor_is_socket(sv[0]));
  EXPECT_FALSE(descriptor_is_socket(p[1]));
  EXPECT_FALSE(descriptor_is_socket(file));
  EXPECT_FALSE(descriptor_is_socket(slave));
  EXPECT_FALSE(descriptor_is_socket(-1));
  EXPECT_TRUE(descriptor_is_line(sv[0]));
  EXPECT_TRUE(descriptor_is_line(p[0]));
  EXPECT_TRUE(descriptor_is_line(slave));
  EXPECT_FALSE(descriptor_is_line(file));
  EXPECT_TRUE(descriptor_is_serial(slave));
  for (int fd : {sv[0], p[0], p[1], file, -1}) EXPECT_FALSE(descriptor_is_serial(fd)) << fd;
  for (int fd : {sv[0], sv[1], p[0], p[1], file, master, slave}) close(fd);
  EXPECT_FALSE(descriptor_is_line(file));  // closed
}

TEST(DescriptorIsOpen, TellsOpenFromClosed) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_TRUE(descriptor_is_open(p[0]));
  close(p[0]);
  close(p[1]);
  EXPECT_FALSE(descriptor_is_open(p[0]));
  EXPECT_FALSE(descriptor_is_open(-1));
}

}  // namespace
