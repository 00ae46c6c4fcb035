// The fixture of the end-to-end runs of the built KELPOCFG.EXE: a scratch
// directory with the utility in prog/ (KELPO.EXE beside it unless a test
// removes it) and a host game directory host/ that holds DOG.EXE, and the
// options that start the utility there with its keys on a pipe.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

class KelpocfgDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path().substr(0, scratch.path().size() - 1);  // without the last "/"
    prog = root / "prog";
    host = root / "host";
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(host);
    std::filesystem::create_symlink(KELPOCFG_EXE, prog / "KELPOCFG.EXE");
    write_bytes(prog / "KELPO.EXE", "MZ");
    write_bytes(host / "DOG.EXE", "MZ");
  }

  std::string host_dir() const { return host.string() + "/"; }
  std::string cfg() const { return read_bytes(prog / "KELPO.CFG"); }

  // How the utility is started: by the path `program` (default: its own) from
  // the directory `cwd` (default: the scratch directory), without the pause
  // at its end.
  RunOptions options(std::string program = "", std::filesystem::path cwd = "") const {
    RunOptions o;
    o.program = (prog / "KELPOCFG.EXE").string();
    o.argv = {program.empty() ? o.program : program};
    o.cwd = (cwd.empty() ? root : cwd).string();
    o.env = {"KELPOCFG_NO_PAUSE=1"};
    o.run_as = run_as;
    return o;
  }

  // Starts a run with all its keys on a pipe that ends after them.
  std::unique_ptr<Session> start_with_keys(std::string_view keys, std::string program = "",
                                           std::filesystem::path cwd = "") const {
    auto s = std::make_unique<Session>(options(std::move(program), std::move(cwd)));
    s->send(keys);
    s->close_input();
    return s;
  }

  TempDir scratch;
  std::filesystem::path root, prog, host;
  uid_t run_as = 0;  // another user's id for the run (with that user's group), when not 0
};
