// Tests of the wake-up: a post is kept until a wait takes it, and a forked
// child has a wake-up of its own.
#include "platform/wake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(WakeUp, APostIsKeptUntilAWaitTakesIt) {
  wake_clear();
  EXPECT_FALSE(wake_wait(0));
  wake_post();
  wake_post();
  EXPECT_TRUE(wake_wait(-1));  // posted before the wait: it does not sleep
  EXPECT_FALSE(wake_wait(0));  // both posts taken at once
}

// A child's post never reaches its parent, nor the parent's the child: else
// one could take a wake-up that the other sleeps for.
TEST(WakeUp, AForkedChildHasOneOfItsOwn) {
  wake_clear();
  int posted[2], go[2];
  ASSERT_EQ(pipe(posted), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    wake_post();
    char c = 'p';
    if (write(posted[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
    _exit(wake_wait(0) ? 0 : 1);  // its post is still there for it
  }
  char c = 0;
  ASSERT_EQ(read(posted[0], &c, 1), 1);
  EXPECT_FALSE(wake_wait(0));  // the child's post is not the parent's
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {posted[0], posted[1], go[0], go[1]}) close(fd);
}

// Made while standard input is closed (before main, in a program started so),
// the wake-up never takes its number: that stays free for the program to
// fill with the null device.
TEST(WakeUp, ItNeverTakesAStandardDescriptor) {
  const pid_t child = fork();
  if (child == 0) {
    ::close(STDIN_FILENO);
    const pid_t grandchild = fork();  // makes its wake-up afresh, with 0 free
    if (grandchild == 0) _exit(::fcntl(STDIN_FILENO, F_GETFD) == -1 ? 0 : 1);
    int status = 0;
    waitpid(grandchild, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
