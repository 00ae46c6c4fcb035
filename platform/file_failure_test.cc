// Tests of the one failure form below the kit: the kinds an error stands for
// and the log line that says a failure.
#include "platform/file_failure.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Two tables pin down how an errno value maps to a FailureKind and what text failure_line builds
// from what note_failure stored. The first calls failure_kind_of directly; the second goes through
// a FileFailure, filled first and read afterwards.
TEST(FileFailure, TheKindOfAnError) {
  const struct {
    int error;
    FailureKind kind;
  } cases[] = {
      {EACCES, FailureKind::refused},
      {EPERM, FailureKind::refused},
      {EROFS, FailureKind::refused},
      {ENOENT, FailureKind::missing},
      {ENOTDIR, FailureKind::missing},
      {EISDIR, FailureKind::not_a_file},
      {EINVAL, FailureKind::not_a_file},
      {EAGAIN, FailureKind::held},
      {EIO, FailureKind::io},
      {ENOSPC, FailureKind::io},
      {EMFILE, FailureKind::io},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_kind_of(c.error), c.kind) << c.error;
}

// A refusal that passes by itself is held only for a wait's attempt, which
// tries again; a single open says what the system said.
TEST(FileFailure, ARefusalThatPassesIsHeldOnlyForAnAttempt) {
  const struct {
    int error;
    FailureKind once, attempt;
  } cases[] = {
      {EAGAIN, FailureKind::held, FailureKind::held},
      {ETXTBSY, FailureKind::io, FailureKind::held},
#ifdef ESTALE
      {ESTALE, FailureKind::io, FailureKind::held},
#endif
      {ENOENT, FailureKind::missing, FailureKind::missing},
      {EIO, FailureKind::io, FailureKind::io},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_failure_kind("/no/such/file", c.error), c.once) << c.error;
    EXPECT_EQ(open_failure_kind("/no/such/file", c.error, true), c.attempt) << c.error;
  }
}

TEST(FileFailure, OneLineNamesTheFileTheStepAndTheReason) {
  const struct {
    const char* step;
    int error;
    FailureKind kind;
    std::string line;
  } cases[] = {
      {"open", EACCES, FailureKind::none,
       std::string("/bbs/KELPO.CFG: open: ") + std::strerror(EACCES)},
      {"write", ENOSPC, FailureKind::none,
       std::string("/bbs/KELPO.CFG: write: ") + std::strerror(ENOSPC)},
      {"lock", EAGAIN, FailureKind::held,
       "/bbs/KELPO.CFG: lock: held by another process for the whole 20-second wait"},
      {"open", EINVAL, FailureKind::none, "/bbs/KELPO.CFG: open: not an ordinary file"},
      {"reading it (cut short)", 0, FailureKind::malformed,
       "/bbs/KELPO.CFG: reading it (cut short)"},
      {"read", EIO, FailureKind::malformed,
       std::string("/bbs/KELPO.CFG: read: ") + std::strerror(EIO)},
  };
  for (const auto& c : cases) {
    FileFailure f;
    note_failure(&f, "/bbs/KELPO.CFG", c.step, c.error, c.kind);
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(failure_line(f), c.line);
  }
  note_failure(nullptr, "/x", "open", EIO);  // no one asked: nothing happens
  EXPECT_FALSE(FileFailure{}.failed());
}
