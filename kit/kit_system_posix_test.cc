// Tests of what the kit puts back of the signal state a BBS may pass on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include "kit/kit_system.h"

namespace {

// Blocked SIGTERM, SIGINT and SIGHUP are unblocked, an ignored SIGCHLD is at
// its default again, SIGPIPE is ignored; other blocked signals stay blocked.
TEST(KitSystem, TheInheritedSignalStateIsPutBack) {
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&blocked, sig);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  struct sigaction ignore {
  }, old_chld{}, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &old_chld);
  sigaction(SIGPIPE, nullptr, &old_pipe);

  reset_inherited_signals();

  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) EXPECT_FALSE(sigismember(&now, sig)) << sig;
  EXPECT_TRUE(sigismember(&now, SIGUSR1));
  struct sigaction chld {};
  struct sigaction pipe_action {};
  sigaction(SIGCHLD, nullptr, &chld);
  sigaction(SIGPIPE, nullptr, &pipe_action);
  EXPECT_EQ(chld.sa_handler, SIG_DFL);
  EXPECT_EQ(pipe_action.sa_handler, SIG_IGN);

  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGCHLD, &old_chld, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
}

}  // namespace
