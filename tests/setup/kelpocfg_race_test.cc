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

#include "tests/support/kelpocfg_fixture.h"

namespace fs = std::filesystem;

namespace {

int rounds(int usual) {
  const char* v = std::getenv("KELPO_RACE_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : usual;
}

const std::string kSaved = "Configuration Completed Successfully!!!! Returning to Main Menu.";
const std::string kNotSaved = "There is an error in creating the necessary file!!! Now exiting.";
const std::string kInstalled = "Rustwag's Barkademy is now installed!";
const std::string kAlready = "Looks like Rustwag's Barkademy is already installed!";

using KelpocfgRace = KelpocfgDirs;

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
    std::unique_ptr<Session> s[2] = {start_with_keys(runs[0].keys), start_with_keys(runs[1].keys)};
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
    std::unique_ptr<Session> s[2] = {start_with_keys("yinq"), start_with_keys("yinq")};
    int installed = 0, already = 0;
    for (auto& one : s) {
      EXPECT_EQ(one->wait(30000), 0);
      installed += static_cast<int>(count_of(one->output(), kInstalled));
      already += static_cast<int>(count_of(one->output(), kAlready));
    }
    const std::string menu = read_bytes(host / "3RDPARTY.MNU");
    EXPECT_EQ(count_of(menu, "KELPO.EXE"), 1u) << menu;
    EXPECT_TRUE(menu.starts_with(others)) << menu;
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(already, 1);
  }
}

}  // namespace
