// The installed tools that the end-to-end runs use, each spelled here only
// (the test command, scripts/test.sh, installs them); the built programs'
// paths come from the top CMakeLists.txt as KELPO_EXE, KELPOCFG_EXE,
// STANDIN_HOST and STANDIN_LISTENER. A test that needs a tool fails, naming
// it, where it is missing: a skip would report a broken set-up as a test that
// did not apply.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline constexpr const char* kFaketimeTool = "/usr/bin/faketime";
inline constexpr const char* kTelnetTool = "/usr/bin/telnet";
// The shell for a start with another argv[0] or descriptors set up (exec -a).
inline constexpr const char* kShellTool = "/bin/bash";
// Running a program as another user, and making that user (the sysop's
// installation with a BBS user that is not root).
inline constexpr const char* kRunuserTool = "/usr/sbin/runuser";
inline constexpr const char* kUseraddTool = "/usr/sbin/useradd";
// The clock library that faketime preloads (and RunOptions::faketime with
// it); "$LIB" is the dynamic loader's name for the system's library folder.
inline constexpr const char* kFaketimeLibrary = "/usr/$LIB/faketime/libfaketime.so.1";

// Use as ASSERT_TRUE(installed(kFaketimeTool)).
inline ::testing::AssertionResult installed(const std::string& path) {
  if (::access(path.c_str(), X_OK) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "missing tool " << path << " (scripts/test.sh installs it)";
}
