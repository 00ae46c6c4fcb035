// Runs of the built KELPOCFG.EXE in scratch directories: scripted keys on its
// standard input, and a pseudo-terminal for raw mode and terminal key sequences.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/kelpocfg_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int exit_code = -1;  // -1 when the program was ended by a signal
  int signal = 0;
  std::string out;
};

// The end of a run as Session::wait gives it; a utility that hangs (it is
// killed after 20 seconds) fails the test.
Outcome outcome_of(Session& s) {
  Outcome r;
  const int code = s.wait(20000);
  if (code < 0) {
    ADD_FAILURE() << "KELPOCFG.EXE did not end";
  } else if (code >= 128) {
    r.signal = code - 128;
  } else {
    r.exit_code = code;
  }
  r.out = s.output();
  return r;
}

class KelpocfgRun : public KelpocfgDirs {
 protected:
  // Runs the utility with the keys on a pipe that ends after them.
  Outcome run(std::string_view keys, std::string program = "", fs::path cwd = "") {
    return outcome_of(*start_with_keys(keys, std::move(program), std::move(cwd)));
  }
};

const std::string kFarewell = "Thank you for trying  Rustwag's Barkademy!";

TEST_F(KelpocfgRun, NoToTheOfflineQuestion) {
  Outcome r = run("n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Do you want to continue? [Y/n] No\n"), std::string::npos);
  EXPECT_NE(r.out.find(kFarewell), std::string::npos);
  EXPECT_EQ(r.out.find("Make a Selection"), std::string::npos);
  EXPECT_FALSE(fs::exists(prog / "KELPO.CFG"));
}

TEST_F(KelpocfgRun, KelpoExeMissingBesideIt) {
  fs::remove(prog / "KELPO.EXE");
  write_bytes(root / "KELPO.EXE", "MZ");  // in the current directory: does not count
  Outcome r = run("y");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\n\r\n\rCannot find KELPO.EXE! Make sure all files are present! Now "
                       "exiting.\n\r\n\r"),
            std::string::npos);
  EXPECT_NE(r.out.find(kFarewell), std::string::npos);
  EXPECT_EQ(r.out.find("Make a Selection"), std::string::npos);
}

TEST_F(KelpocfgRun, FirstRunEnterThroughSavesTheDefaults) {
  // Enter at the offline question, C, Enter at the directory, Enter at the
  // DOG.EXE warning (unless the default directory holds the host game), Enter
  // at the defaults question, then Q.
  const bool dog_there = fs::exists("/opt/dogworld/DOG.EXE");
  Outcome r = run(dog_there ? "\rc\r\rq" : "\rc\r\r\rq");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Current Setting: /opt/dogworld/\n\n"), std::string::npos);
  EXPECT_EQ(cfg(), "/opt/dogworld/\r\n1\r\n1\r\n");
  EXPECT_NE(r.out.find("Configuration complete! nNow returning to the Main Menu."),
            std::string::npos);
  EXPECT_NE(r.out.find(kFarewell), std::string::npos);
}

TEST_F(KelpocfgRun, TypedDirectoryWithoutTrailingSeparator) {
  Outcome r = run("yc" + host.string() + "\r\rq");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(cfg(), host_dir() + "\r\n1\r\n1\r\n");
  EXPECT_EQ(r.out.find("DOG.EXE can not be found"), std::string::npos);
}

TEST_F(KelpocfgRun, DogExeMissingAndAccepted) {
  const std::string nodog = (root / "nodog").string();
  Outcome r = run("yc" + nodog + "\ry\rq");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("DOG.EXE can not be found at this location!!!"), std::string::npos);
  EXPECT_NE(r.out.find("Are you sure that " + nodog + "/ is correct? [Y/n/q] "), std::string::npos);
  EXPECT_EQ(cfg(), nodog + "/\r\n1\r\n1\r\n");
}

TEST_F(KelpocfgRun, QAtTheDogExeWarningSavesNothing) {
  Outcome r = run("yc" + (root / "nodog").string() + "\rqq");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(fs::exists(prog / "KELPO.CFG"));
  EXPECT_EQ(count_of(r.out, "Make a Selection"), 2u);
}

TEST_F(KelpocfgRun, TurnsSevenIsAskedAgainThenThree) {
  Outcome r = run("yc" + host_dir() + "\rn7\r3\r\rq");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.out, "New Number of Turns: "), 2u);
  EXPECT_EQ(cfg(), host_dir() + "\r\n3\r\n1\r\n");
  EXPECT_NE(r.out.find("Configuration Completed Successfully!!!! Returning to Main Menu."),
            std::string::npos);
}

TEST_F(KelpocfgRun, NewsNoSavesZero) {
  Outcome r = run("yc" + host_dir() + "\rn2\rnq");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(cfg(), host_dir() + "\r\n2\r\n0\r\n");
}

TEST_F(KelpocfgRun, ScriptWithDosLineEnds) {
  // CR LF is one Enter, so a script written on DOS works as well.
  Outcome r = run("\r\nc" + host_dir() + "\r\nn4\r\n\r\nq");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(cfg(), host_dir() + "\r\n4\r\n1\r\n");
}

TEST_F(KelpocfgRun, SettingsOfAnEarlierRunAreShown) {
  write_bytes(prog / "KELPO.CFG", host_dir() + "\r\n3\r\n0\r\n");
  Outcome r = run("yc\rn\r\rq");  // keep the directory, keep the turns, news yes
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Current Setting: " + host_dir() + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("Current Setting: 3\n"), std::string::npos);
  EXPECT_EQ(cfg(), host_dir() + "\r\n3\r\n1\r\n");
}

TEST_F(KelpocfgRun, InstallAndUninstallWithARelativeStart) {
  write_bytes(host / "3RDPARTY.MNU", "C:\\A\\A.EXE /N:*\r\n`2Alpha\r\n");
  // Started as prog/KELPOCFG.EXE from the scratch directory: the menu entry
  // still carries the door's full path.
  Outcome r = run("yc" + host_dir() + "\r\riyq", "prog/KELPOCFG.EXE", root);
  EXPECT_EQ(r.exit_code, 0);
  const std::string entry = (prog / "KELPO.EXE").string() + " /N:*\r\n`9Rustwag's Barkademy\r\n";
  EXPECT_EQ(read_bytes(host / "3RDPARTY.MNU"), "C:\\A\\A.EXE /N:*\r\n`2Alpha\r\n" + entry);
  EXPECT_EQ(read_bytes(host / "DOG.NWS"),
            "`@NEWS FLASH: `!Rustwag's Barkademy is now ONLINE!\r\n"
            "                            `@---`$:`@---`$:`@---`$\r\n");

  r = run("yuyq", "prog/KELPOCFG.EXE", root);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Unistall of Rustwag's Barkademy finished!"), std::string::npos);
  EXPECT_EQ(read_bytes(host / "3RDPARTY.MNU"), "C:\\A\\A.EXE /N:*\r\n`2Alpha\r\n");
  EXPECT_FALSE(fs::exists(host / "3RDPARTY.!!!"));
}

// Under a file-size limit smaller than the settings (ulimit -f, a service's
// LimitFSIZE), the save fails as on a full disk: the error and exit code 1,
// the old KELPO.CFG whole and no temporary file left; the limit's signal does
// not end the utility half way.
TEST_F(KelpocfgRun, AFileSizeLimitFailsTheSaveAsAFullDiskDoes) {
  write_bytes(prog / "KELPO.CFG", host_dir() + "\r\n2\r\n0\r\n");
  RunOptions o = options();
  o.file_size_limit = 8;
  Session s(o);
  s.send("yc" + (root / "other").string() + "/\ry\rq");
  s.close_input();
  const Outcome r = outcome_of(s);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("There is an error in creating the necessary file!!!"), std::string::npos);
  EXPECT_EQ(cfg(), host_dir() + "\r\n2\r\n0\r\n");
  EXPECT_FALSE(fs::exists(prog / "KELPO.$$$"));
}

// Started by name through PATH from another folder, its own folder on PATH or
// a link to it there: the utility configures and installs its own folder,
// not the current one, even where another KELPO.EXE lies in the current one.
TEST_F(KelpocfgRun, StartedByNameThroughPathItConfiguresItsOwnFolder) {
  fs::remove(prog / "KELPOCFG.EXE");
  fs::copy_file(KELPOCFG_EXE, prog / "KELPOCFG.EXE");  // a link would lead to the build
  const fs::path bin = root / "bin", elsewhere = root / "elsewhere";
  fs::create_directories(bin);
  fs::create_directories(elsewhere);
  fs::create_symlink(prog / "KELPOCFG.EXE", bin / "kelpocfg");
  write_bytes(elsewhere / "KELPO.EXE", "MZ");
  const std::string entry = (prog / "KELPO.EXE").string() + " /N:*\r\n`9Rustwag's Barkademy\r\n";
  struct Case {
    std::string name;
    fs::path on_path;
  } cases[] = {{"KELPOCFG.EXE", prog}, {"kelpocfg", bin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(prog / "KELPO.CFG");
    write_bytes(host / "3RDPARTY.MNU", "");
    RunOptions o = options();
    o.program = "/bin/sh";
    o.argv = {"sh", "-c", "exec " + c.name};  // the shell looks the name up on PATH
    o.cwd = elsewhere.string();
    o.env.push_back("PATH=" + c.on_path.string() + ":/usr/bin:/bin");
    Session s(o);
    s.send("yc" + host_dir() + "\r\riyq");
    s.close_input();
    const Outcome r = outcome_of(s);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("Cannot find KELPO.EXE!"), std::string::npos);
    EXPECT_EQ(cfg(), host_dir() + "\r\n1\r\n1\r\n");
    EXPECT_EQ(read_bytes(host / "3RDPARTY.MNU"), entry);
    EXPECT_FALSE(fs::exists(elsewhere / "KELPO.CFG"));
  }
}

TEST_F(KelpocfgRun, EndOfInputInTheDialogueEndsCleanly) {
  Outcome r = run("yc" + host_dir() + "\rn3");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(kFarewell), std::string::npos);
  EXPECT_FALSE(fs::exists(prog / "KELPO.CFG"));
}

TEST_F(KelpocfgRun, ASettingsFileThatCannotBeWrittenEndsWithExitCode1) {
  fs::create_directories(prog / "KELPO.CFG");
  Outcome r = run("yc" + host_dir() + "\r\r");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("There is an error in creating the necessary file!!! Now exiting."),
            std::string::npos);
  EXPECT_EQ(r.out.find(kFarewell), std::string::npos);
}

// The sysop made KELPO.CFG read-only: the utility says it cannot write it and
// ends with 1, and the file stays as it was (also for root, who could write it).
TEST_F(KelpocfgRun, AReadOnlySettingsFileIsKeptAndEndsWithExitCode1) {
  write_bytes(prog / "KELPO.CFG", host_dir() + "\r\n3\r\n0\r\n");
  fs::permissions(prog / "KELPO.CFG", fs::perms(0444));
  Outcome r = run("yc\r\r");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("There is an error in creating the necessary file!!! Now exiting."),
            std::string::npos);
  EXPECT_EQ(r.out.find("Configuration complete!"), std::string::npos);
  EXPECT_EQ(cfg(), host_dir() + "\r\n3\r\n0\r\n");
}

// KELPO.CFG belongs to another user who has not let this one write it, in a
// folder that anyone may write (so a new file could be renamed over it).
TEST_F(KelpocfgRun, ASettingsFileOfAnotherUserIsKeptAndEndsWithExitCode1) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the utility as another user";
  run_as = 65534;
  // The utility itself is copied in, so that the other user can run it from here.
  fs::remove(prog / "KELPOCFG.EXE");
  fs::copy_file(KELPOCFG_EXE, prog / "KELPOCFG.EXE");
  fs::permissions(root, fs::perms(0755));
  fs::permissions(prog, fs::perms(0777));
  fs::permissions(host, fs::perms(0755));
  write_bytes(prog / "KELPO.CFG", host_dir() + "\r\n3\r\n0\r\n");
  fs::permissions(prog / "KELPO.CFG", fs::perms(0644));
  Outcome r = run("yc\r\r");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("There is an error in creating the necessary file!!! Now exiting."),
            std::string::npos);
  EXPECT_EQ(cfg(), host_dir() + "\r\n3\r\n0\r\n");
  EXPECT_FALSE(fs::exists(prog / "KELPO.$$$"));
}

// ---- on a terminal

class KelpocfgTerminal : public KelpocfgRun {
 protected:
  // The utility runs in a session of its own with the terminal as its
  // controlling terminal; or, for the stop test, in a process group of its own
  // inside this session, so that a stop signal really stops it.
  void start(bool own_session = true) {
    // The settings every new terminal starts with, to hold the end against.
    int m = -1, t = -1;
    ASSERT_EQ(openpty(&m, &t, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(t, &before), 0);
    close(m);
    close(t);
    RunOptions o = options();
    o.pty = true;
    o.pty_in_this_session = !own_session;
    o.hold_terminal = true;
    session = std::make_unique<Session>(o);
    pid = session->pid();
  }
  // Reads the screen until the text appears (at most 10 seconds).
  bool expect(const std::string& text) {
    if (session->expect(text, 10000)) return true;
    ADD_FAILURE() << "never shown: " << text;
    return false;
  }
  void send(std::string_view keys) { session->send(keys); }
  // Reads the screen until the utility has ended (at most 20 seconds).
  Outcome finish() { return outcome_of(*session); }
  bool raw_now() {
    termios t{};
    session->terminal_modes(t);
    return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
  }
  void expect_restored() {
    termios after{};
    ASSERT_TRUE(session->terminal_modes(after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }

  std::unique_ptr<Session> session;
  pid_t pid = -1;
  termios before{};
};

TEST_F(KelpocfgTerminal, EditingKeysOfATerminalAndRawModeForTheRun) {
  start();
  ASSERT_TRUE(expect("Do you want to continue? [Y/n] "));
  EXPECT_TRUE(raw_now());
  send("y");
  ASSERT_TRUE(expect("Make a Selection [C,I,U,Q]: "));
  send("c");
  ASSERT_TRUE(expect("New Directory: "));
  send("junk");
  send("\x1b");  // a lone Esc clears the field
  ASSERT_TRUE(expect("\b_\b\b_\b\b_\b\b_\b"));
  // "/hXst": two Left, Backspace (DEL) takes the X, then the o is inserted;
  // End and Ctrl+Left / Ctrl+Right move about without changing anything.
  send(root.string() + "/hXst\x1b[D\x1b[D\x7fo\x1b[F\x1b[1;5D\x1b[1;5C\r");
  ASSERT_TRUE(expect("Do you want to use the default settings? [Y/n] "));
  send("\r");
  ASSERT_TRUE(expect("Make a Selection [C,I,U,Q]: "));
  send("q");
  Outcome r = finish();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(cfg(), host_dir() + "\r\n1\r\n1\r\n");
  expect_restored();
}

// Each signal that ends the utility puts the terminal back first: SIGPIPE
// comes when the screen's side of a pipe is closed.
class KelpocfgTerminalSignal : public KelpocfgTerminal, public testing::WithParamInterface<int> {};

TEST_P(KelpocfgTerminalSignal, TerminalIsRestoredWhenTheUtilityIsKilled) {
  const int sig = GetParam();
  start();
  ASSERT_TRUE(expect("Do you want to continue? [Y/n] "));
  send("y");
  ASSERT_TRUE(expect("Make a Selection [C,I,U,Q]: "));
  EXPECT_TRUE(raw_now());
  kill(pid, sig);
  Outcome r = finish();
  EXPECT_EQ(r.signal, sig);
  expect_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, KelpocfgTerminalSignal,
                         testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGPIPE),
                         [](const testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case SIGTERM:
                               return std::string("Term");
                             case SIGHUP:
                               return std::string("Hup");
                             case SIGQUIT:
                               return std::string("Quit");
                             default:
                               return std::string("Pipe");
                           }
                         });

TEST_F(KelpocfgTerminal, TerminalIsRestoredAfterExitCode1) {
  fs::create_directories(prog / "KELPO.CFG");
  start();
  ASSERT_TRUE(expect("Do you want to continue? [Y/n] "));
  send("yc" + host_dir() + "\r");
  ASSERT_TRUE(expect("Do you want to use the default settings? [Y/n] "));
  send("y");
  Outcome r = finish();
  EXPECT_EQ(r.exit_code, 1);
  expect_restored();
}

TEST_F(KelpocfgTerminal, TerminalIsRestoredWhileStoppedAndRawAgainAfter) {
  start(false);
  ASSERT_TRUE(expect("Do you want to continue? [Y/n] "));
  send("y");
  ASSERT_TRUE(expect("Make a Selection [C,I,U,Q]: "));
  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  expect_restored();
  kill(pid, SIGCONT);
  bool raw_again = false;
  for (int i = 0; i < 500 && !raw_again; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    raw_again = raw_now();
  }
  EXPECT_TRUE(raw_again);
  send("q");
  Outcome r = finish();
  EXPECT_EQ(r.exit_code, 0);
  expect_restored();
}

TEST_F(KelpocfgTerminal, CtrlCEndsTheUtilityAndRestoresTheTerminal) {
  start();
  ASSERT_TRUE(expect("Do you want to continue? [Y/n] "));
  send("\x03");
  Outcome r = finish();
  EXPECT_EQ(r.signal, SIGINT);
  expect_restored();
}

}  // namespace
