// The setup utility's unit tests' fixture: a scratch directory per test, the
// scripted console in run_state, key scripts, and file reading and writing in
// raw bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "setup/state.h"
#include "tests/support/fake_console.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

// Keys for FakeConsole scripts: "~" and a letter is an extended key (H Home,
// E End, L Left, R Right, I Ins, D Del, l Ctrl+Left, r Ctrl+Right, h Ctrl+Home,
// e Ctrl+End, U Up); every other byte is typed as it stands.
inline void script(FakeConsole& con, std::string_view keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '~' || i + 1 == keys.size()) {
      con.type(keys.substr(i, 1));
      continue;
    }
    int scan = 0;
    switch (keys[++i]) {
      case 'H':
        scan = 0x47;
        break;
      case 'E':
        scan = 0x4F;
        break;
      case 'L':
        scan = 0x4B;
        break;
      case 'R':
        scan = 0x4D;
        break;
      case 'I':
        scan = 0x52;
        break;
      case 'D':
        scan = 0x53;
        break;
      case 'l':
        scan = 0x73;
        break;
      case 'r':
        scan = 0x74;
        break;
      case 'h':
        scan = 0x77;
        break;
      case 'e':
        scan = 0x75;
        break;
      case 'U':
        scan = 0x48;
        break;
      default:
        ADD_FAILURE() << "no such key ~" << keys[i];
    }
    con.type_extended(scan);
  }
}

// A fresh run state on a scripted console, with the utility's own directory
// (prog/) and the host game's directory (host/, holding DOG.EXE) in a scratch
// directory of its own.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    prog = root / "prog";
    host = root / "host";
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(host);
    write_bytes(host / "DOG.EXE", "MZ");
    reset_run_state(&con);
    run_state.program_dir = prog.string() + "/";
    run_state.door_program_path = prog.string() + "/KELPO.EXE";
    run_state.host_dir = host.string() + "/";
    run_state.turns_per_day = 1;
    run_state.news_enabled = 1;
  }
  void TearDown() override { reset_run_state(nullptr); }
  void keys(std::string_view k) { script(con, k); }
  std::string host_dir() const { return host.string() + "/"; }

  FakeConsole con;
  TempDir scratch;
  std::filesystem::path root, prog, host;
};
