// Tests of the lines for standard error: paths cut to their last part where
// the caller may see them.
#include "kit/report.h"

#include <gtest/gtest.h>

namespace {

TEST(Report, PathsKeepOnlyTheirLastPart) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"no drop file found in /opt/dogworld/bbs/node2/ or the current directory (/opt/kelpo/)",
       "no drop file found in node2/ or the current directory (kelpo/)"},
      {"/opt/dogworld/KELPO.CFG: open: Permission denied", "KELPO.CFG: open: Permission denied"},
      {"C:\\DOGWORLD\\DOG2.CFG: read: I/O error", "DOG2.CFG: read: I/O error"},
      {"a relative bbs/DOOR.SYS, and \"/x/y\".", "a relative bbs/DOOR.SYS, and \"y\"."},
      {"only / here", "only / here"},
      {"read: Input/output error (I/O)", "read: Input/output error (I/O)"},
      {"Unable to access configuration file.", "Unable to access configuration file."},
      {"two  blanks ", "two  blanks "},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(without_installation_paths(r.in), r.out) << r.in;
}

}  // namespace
