// Two sysops' KELPOCFG.EXE runs at once over one door folder and one host
// folder, round after round: a run that says its settings were saved has
// saved them (KELPO.CFG holds them, whole, unless a later run saved its own),
// a run that could not save says so and ends with exit code 1, and two
// Installs at once leave the module's entry in the menu file once.
// KELPO_RACE_ROUNDS sets the number of rounds (a longer campaign by hand).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

int rounds(int usual) {
  const char* v = std::getenv("KELPO_RACE_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : usual;
}

const std::string kSaved = "Configuration Completed Successfully!!!! Returning to Main Menu.";
const std::string kNotSaved = "There is an error in creating the necessary file!!! Now exiting.";
const std::string kInstalled = "Rustwag's Barkademy is now installed!";
const std::string kAlready = "Looks like Rustwag's Barkademy is already installed!";

class KelpocfgRace : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    prog = root / "prog";
    host = root / "host";
    fs::create_directories(prog);
    fs::create_directories(host);
    fs::create_symlink(KELPOCFG_PATH, prog / "KELPOCFG.EXE");
    write_bytes(prog / "KELPO.EXE", "MZ");
    write_bytes(host / "DOG.EXE", "MZ");
  }

  // Starts a run with all its keys on a pipe that ends after them.
  std::unique_ptr<Session> start(const std::string& keys) {
    RunOptions o;
    o.program = (prog / "KELPOCFG.EXE").string();
    o.argv = {o.program};
    o.cwd = root.string();
    o.env = {"KELPOCFG_NO_PAUSE=1"};
    auto s = std::make_unique<Session>(o);
    s->send(keys);
    s->close_input();
    return s;
  }

  TempDir scratch;
  fs::path root, prog, host;
};

TEST_F(KelpocfgRace, ARunThatSaysSavedHasSaved) {
  const std::string dir = host.string() + "/";
  struct Run {
    std::string keys, cfg;
  } const runs[2] = {
      {"yc" + dir + "\rn2\rnq", dir + "\r\n2\r\n0\r\n"},
      {"yc" + dir + "\rn3\ryq", dir + "\r\n3\r\n1\r\n"},
  };
  const int n = rounds(40);
  for (int round = 0; round < n; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_bytes(prog / "KELPO.CFG", "old\r\n1\r\n1\r\n");
    std::unique_ptr<Session> s[2] = {start(runs[0].keys), start(runs[1].keys)};
    bool saved[2] = {};
    for (int i = 0; i < 2; ++i) {
      const int code = s[i]->wait(30000);
      const std::string& out = s[i]->output();
      saved[i] = out.find(kSaved) != std::string::npos;
      if (saved[i]) {
        EXPECT_EQ(code, 0) << out;
      } else {
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find(kNotSaved), std::string::npos) << out;
      }
    }
    const std::string cfg = read_bytes(prog / "KELPO.CFG");
    ASSERT_TRUE(saved[0] || saved[1]) << "neither run could save";
    // What stands is what a run that said so saved: with both, the one that
    // saved last.
    EXPECT_TRUE((saved[0] && cfg == runs[0].cfg) || (saved[1] && cfg == runs[1].cfg)) << cfg;
    EXPECT_FALSE(fs::exists(prog / "KELPO.$$$"));
  }
}

TEST_F(KelpocfgRace, TwoInstallsAtOnceWriteTheEntryOnce) {
  const std::string dir = host.string() + "/";
  write_bytes(prog / "KELPO.CFG", dir + "\r\n1\r\n1\r\n");
  const std::string others = "C:\\A\\A.EXE /N:*\r\n`2Alpha\r\n";
  const int n = rounds(40);
  for (int round = 0; round < n; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_bytes(host / "3RDPARTY.MNU", others);
    std::unique_ptr<Session> s[2] = {start("yinq"), start("yinq")};
    int installed = 0, already = 0;
    for (auto& one : s) {
      EXPECT_EQ(one->wait(30000), 0);
      installed += static_cast<int>(count(one->output(), kInstalled));
      already += static_cast<int>(count(one->output(), kAlready));
    }
    const std::string menu = read_bytes(host / "3RDPARTY.MNU");
    EXPECT_EQ(count(menu, "KELPO.EXE"), 1u) << menu;
    EXPECT_TRUE(menu.starts_with(others)) << menu;
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(already, 1);
  }
}

}  // namespace
