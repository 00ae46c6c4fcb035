// Tests of the utility's paths, start-up checks, main menu and farewell, and
// of the exit codes of whole scripted runs.
#include "setup/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/setup_fixture.h"

namespace {

const std::string kCls(kClearScreen);
const std::string kMenu = kCls +
                          "\n          Configuration Utility v.2.00\n\n"
                          "          \n\nRustwag's Barkademy  Install Program\n\n\n\n"
                          "    (C)onfigure Rustwag's Barkademy  <--- DO FIRST!!\n"
                          "    (I)nstall Rustwag's Barkademy\n"
                          "    (U)ninstall Rustwag's Barkademy\n"
                          "    (Q)uit\n\n\n"
                          "    Make a Selection [C,I,U,Q]: ";
const std::string kFarewell = kCls + std::string(10, '\n') +
                              "          Thank you for trying  Rustwag's Barkademy!" +
                              std::string(10, '\n') + kCls;
const std::string kBanner =
    kCls + "\n\n\n\n\n\n               Tovel Software's Configuration Utility v.2.00\n\n\n";
const std::string kOffline =
    "\n\n       DogWorld should be OFFLINE!  Do you want to continue? [Y/n] ";

TEST(ProgramPaths, DirectoryAndDoorPath) {
  struct Case {
    std::string program, cwd, dir, door;
  };
  const std::vector<Case> cases = {
      {"/opt/kelpo/KELPOCFG.EXE", "/home", "/opt/kelpo/", "/opt/kelpo/KELPO.EXE"},
      {"KELPOCFG.EXE", "/srv/bbs", "", "/srv/bbs/KELPO.EXE"},
      {"KELPOCFG.EXE", "/", "", "/KELPO.EXE"},
      {"./KELPOCFG.EXE", "/srv/bbs", "./", "/srv/bbs/KELPO.EXE"},
      {"doors/kelpo/KELPOCFG.EXE", "/srv/bbs/", "doors/kelpo/", "/srv/bbs/doors/kelpo/KELPO.EXE"},
#ifdef _WIN32  // a drive letter makes a path absolute there
      {"C:\\DOG\\KELPO\\KELPOCFG.EXE", "/x", "C:\\DOG\\KELPO\\", "C:\\DOG\\KELPO\\KELPO.EXE"},
#else
      {"C:\\DOG\\KELPO\\KELPOCFG.EXE", "/x", "C:\\DOG\\KELPO\\", "/x/C:\\DOG\\KELPO\\KELPO.EXE"},
#endif
      {"\\DOG\\KELPOCFG.EXE", "/x", "\\DOG\\", "\\DOG\\KELPO.EXE"},
      {"/a\\b/KELPOCFG.EXE", "/x", "/a\\b/", "/a\\b/KELPO.EXE"},
      {"/" + std::string(130, 'k') + "/KELPOCFG.EXE", "/x", "/" + std::string(130, 'k') + "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    reset_run_state(nullptr);
    init_program_paths(c.program, c.cwd);
    EXPECT_EQ(run_state.program_dir, c.dir);
    EXPECT_EQ(run_state.door_program_path, c.door);
  }
}

// A start by name (through PATH) names no folder: the running file's own is
// taken. A start by a path keeps that path, as the door does.
TEST(ProgramPaths, AStartByNameTakesTheRunningFilesFolder) {
  const std::string self = program_file();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(own_program_path("KELPOCFG.EXE"), self);
  EXPECT_EQ(own_program_path("kelpocfg"), self);
  EXPECT_EQ(own_program_path(""), self);
  for (const char* path : {"./KELPOCFG.EXE", "/opt/kelpo/KELPOCFG.EXE", "doors\\KELPOCFG.EXE"})
    EXPECT_EQ(own_program_path(path), path);
  reset_run_state(nullptr);
  init_program_paths(own_program_path("KELPOCFG.EXE"), "/elsewhere");
  EXPECT_EQ(run_state.program_dir, self.substr(0, self.find_last_of("/\\") + 1));
  EXPECT_EQ(run_state.door_program_path, run_state.program_dir + "KELPO.EXE");
}

class Startup : public SetupTest {
 protected:
  std::string program() const { return prog.string() + "/KELPOCFG.EXE"; }
  void door_beside() { write_bytes(prog / "KELPO.EXE", "MZ"); }
  void SetUp() override {
    SetupTest::SetUp();
    reset_run_state(&con);  // as at program start: nothing loaded yet
  }
};

TEST_F(Startup, NoToTheOfflineQuestionGoesToTheFarewell) {
  door_beside();
  keys("n");
  EXPECT_EQ(run_setup(program(), "/"), 0);
  EXPECT_EQ(con.out, kBanner + kOffline + "No\n" + kFarewell);
  EXPECT_EQ(con.pauses, std::vector<int>{2500});
  EXPECT_EQ(run_state.host_dir, "");  // the settings were never loaded
}

TEST_F(Startup, MissingKelpoExeIsReportedAndEndsWithExitCode0) {
  keys("y");
  EXPECT_EQ(run_setup(program(), "/"), 0);
  EXPECT_EQ(con.out, kBanner + kOffline + "Yes\n" +
                         "\n\r\n\rCannot find KELPO.EXE! Make sure all files are present! Now "
                         "exiting.\n\r\n\r" +
                         kFarewell);
  EXPECT_EQ(con.pauses, (std::vector<int>{2000, 2500}));
}

TEST_F(Startup, OnlyTheProgramDirectoryCounts) {
  door_beside();
  // Started by a path into a directory without the door, from one that has it.
  keys("y");
  EXPECT_EQ(run_setup((root / "KELPOCFG.EXE").string(), prog.string()), 0);
  EXPECT_NE(con.out.find("Cannot find KELPO.EXE!"), std::string::npos);
}

TEST_F(Startup, MenuKeys) {
  door_beside();
  struct Case {
    const char* keys;
    const char* screen;  // a text the key's action shows; nullptr: the menu only
    const char* echo = "";
  };
  const std::vector<Case> cases = {
      {"c", "Here you must enter"},
      {"C", "Here you must enter"},
      {"\r", "Here you must enter"},
      {"\n", "Here you must enter"},
      {"i", "KELPO.CFG does NOT exist!"},
      {"I", "KELPO.CFG does NOT exist!"},
      {"u", "Are you sure?"},
      {"U", "Are you sure?"},
      {"x", nullptr, "x"},
      {"~H", nullptr, ""},  // Home: its scan code (G) is not a selection
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    con = FakeConsole{};
    run_state.input_ended = false;
    keys(std::string("y") + c.keys + "q");
    // Each action gives up at the q or the end of the script and the menu comes back.
    EXPECT_EQ(run_setup(program(), "/"), 0);
    if (c.screen) {
      EXPECT_NE(con.out.find(c.screen), std::string::npos);
    } else {
      EXPECT_EQ(con.out, kBanner + kOffline + "Yes\n" + kMenu + c.echo + "\n\n" + kMenu + "q\n\n" +
                             kFarewell);
    }
  }
}

TEST_F(Startup, MenuIsDrawnAndQLeaves) {
  door_beside();
  keys("\rQ");
  EXPECT_EQ(run_setup(program(), "/"), 0);
  EXPECT_EQ(con.out, kBanner + kOffline + "Yes\n" + kMenu + "Q\n\n" + kFarewell);
  EXPECT_EQ(run_state.host_dir, default_host_dir);  // loaded: no KELPO.CFG, the default
  EXPECT_EQ(run_state.turns_per_day, 1);
}

TEST_F(Startup, TheMenuEchoesTheKey) {
  door_beside();
  keys("yzq");
  EXPECT_EQ(run_setup(program(), "/"), 0);
  EXPECT_NE(con.out.find(kMenu + "z\n\n" + kMenu + "q\n\n"), std::string::npos);
}

TEST_F(Startup, EndOfInputEndsLikeQuit) {
  door_beside();
  for (const char* script : {"", "y", "yc", "yc\rn", "yi", "yu"}) {
    SCOPED_TRACE(script);
    con = FakeConsole{};
    run_state.input_ended = false;
    keys(script);
    EXPECT_EQ(run_setup(program(), "/"), 0);
    EXPECT_TRUE(con.out.ends_with(kFarewell));
  }
  EXPECT_FALSE(std::filesystem::exists(prog / "KELPO.CFG"));
}

TEST_F(Startup, AFailedSaveEndsWithExitCode1AndNoFarewell) {
  door_beside();
  std::filesystem::create_directories(prog / "KELPO.CFG");  // cannot be written as a file
  keys("yc\r\r\r");  // the default directory, accepted without DOG.EXE, the defaults
  EXPECT_EQ(run_setup(program(), "/"), 1);
  EXPECT_TRUE(con.out.ends_with("Now exiting.\n\n\n"));
  EXPECT_EQ(con.pauses.back(), 3000);
}

}  // namespace
