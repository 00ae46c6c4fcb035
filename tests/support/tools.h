// The tools that the test command (scripts/test.sh) installs for the end-to-end
// runs. A test that needs one fails, naming it, where it is missing: a skip
// would report a broken set-up as a test that did not apply.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline constexpr const char* kFaketimeTool = "/usr/bin/faketime";
inline constexpr const char* kTelnetTool = "/usr/bin/telnet";
// The clock library that faketime preloads (and RunOptions::faketime with
// it); "$LIB" is the dynamic loader's name for the system's library folder.
inline constexpr const char* kFaketimeLibrary = "/usr/$LIB/faketime/libfaketime.so.1";

// Use as ASSERT_TRUE(installed(kFaketimeTool)).
inline ::testing::AssertionResult installed(const std::string& path) {
  if (::access(path.c_str(), X_OK) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "missing tool " << path << " (scripts/test.sh installs it)";
}
