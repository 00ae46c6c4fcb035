// Tests of Install, Uninstall and the news announcement on scratch copies of
// the host game's files.
#include "setup/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "platform/stream.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/setup_fixture.h"

namespace {

// Tests that compare con.out as a whole put this first, because install_module and
// uninstall_module begin by clearing the screen.
const std::string kCls(kClearScreen);
// Both lines carry their own CR LF, so expected news is the old text, a line end if one was due,
// and then this item.
const std::string kNewsItem =
    "`@NEWS FLASH: `!Rustwag's Barkademy is now ONLINE!\r\n"
    "                            `@---`$:`@---`$:`@---`$\r\n";

// Gives each test a saved configuration that names the host directory, so that a test reaches the
// menu file unless it spoils this state itself.
class Install : public SetupTest {
 protected:
  // The base set-up has to run first, because KELPO.CFG is then written into prog with host_dir()
  // as its first line.
  void SetUp() override {
    SetupTest::SetUp();
    write_bytes(prog / "KELPO.CFG", host_dir() + "\r\n1\r\n1\r\n");
  }
  std::filesystem::path menu() const { return host / "3RDPARTY.MNU"; }
  // The two lines Install must write, byte for byte: the command line, which carries the KELPO.EXE
  // that module_installed looks for, and then the title. Both end in CR LF.
  std::string entry() const {
    return prog.string() + "/KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n";
  }
};

// The two keys answer two questions in order: y creates the menu file, n declines the
// announcement. Hence the file holds the entry and DOG.NWS is not made.
TEST_F(Install, CreatesAMissingMenuFileWithTheEntryAlone) {
  keys("yn");
  install_module();
  EXPECT_EQ(read_bytes(menu()), entry());
  EXPECT_EQ(con.out,
            kCls + "Can't find 3RDPARTY.MNU file!\n\n\n" +
                "Do you want to create this file with the IGM installed in it? [Y/n] Yes\n" +
                "\nRustwag's Barkademy is now installed!\n\n" +
                "Would you like to announce it in the Daily Herald [Y\\n]?: No\n" +
                "\n\n\nNow returning to the Main Menu.\n\n\n");
  // The length of the pause tells the endings apart: 1000 after success, 2000 when already
  // installed or when the write fails, 3000 when the user aborts or the precheck fails.
  EXPECT_EQ(con.pauses, std::vector<int>{1000});
  EXPECT_FALSE(std::filesystem::exists(host / "DOG.NWS"));
}

TEST_F(Install, NoToTheCreateQuestionAbortsWithoutAFile) {
  keys("n");
  install_module();
  EXPECT_FALSE(std::filesystem::exists(menu()));
  EXPECT_TRUE(
      con.out.ends_with("No\n\n\nInstallation aborted! Now retuening to the Main Menu.\n\n\n"));
  EXPECT_EQ(con.pauses, std::vector<int>{3000});
}

TEST_F(Install, AppendsAfterTheLastByteOfOtherModules) {
  struct Case {
    const char* name;
    std::string before, after_prefix, after_suffix = "";
  };
  const std::vector<Case> cases = {
      {"dos lines", "C:\\A\\A.EXE /N:*\r\n`2Alpha\r\nB.EXE\r\n`3Beta\r\n",
       "C:\\A\\A.EXE /N:*\r\n`2Alpha\r\nB.EXE\r\n`3Beta\r\n"},
      {"unix lines stay as they are", "a.exe\n`2Alpha\n", "a.exe\n`2Alpha\n"},
      {"empty file", "", ""},
      // Without a line end the entry would run on from the last item's text.
      {"last line without line end", "a.exe\r\n`2Alpha", "a.exe\r\n`2Alpha\r\n"},
      // A text-mode append drops a Ctrl-Z that ends the file; the entry ends it.
      {"Ctrl-Z at the end", "a.exe\r\n`2Alpha\r\n\x1a", "a.exe\r\n`2Alpha\r\n"},
      {"Ctrl-Z after an open last line", "a.exe\r\n`2Alpha\x1a", "a.exe\r\n`2Alpha\r\n"},
      {"only a Ctrl-Z", "\x1a", ""},
      // Only the last is dropped: the one before it still ends the text, and
      // the entry goes in before it.
      {"two Ctrl-Z at the end", "a.exe\r\n`2Alpha\r\n\x1a\x1a", "a.exe\r\n`2Alpha\r\n", "\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    con = FakeConsole{};
    write_bytes(menu(), c.before);
    keys("n");
    install_module();
    EXPECT_EQ(read_bytes(menu()), c.after_prefix + entry() + c.after_suffix);
    EXPECT_NE(con.out.find("Rustwag's Barkademy is now installed!"), std::string::npos);
  }
}

TEST_F(Install, AnEntryThatCannotBeWrittenWholeIsTakenBack) {
  write_bytes(menu(), "a.exe\r\n`2Alpha\r\n");
  // The entry's "/KELPO.EXE /N:*" alone is 15 characters, so a limit of 8 bytes always breaks the
  // write within the command line.
  set_disk_full_after(8);  // the disk fills up inside the entry
  install_module();
  set_disk_full_after(-1);
  EXPECT_EQ(read_bytes(menu()), "a.exe\r\n`2Alpha\r\n");
  EXPECT_TRUE(con.out.ends_with("\n\nError!\n\n\n"));

  // A menu file made by Install that cannot be filled does not stay behind
  // with half an entry (which would count as installed).
  std::filesystem::remove(menu());
  // Only the text is cleared here; the pauses of the first half stay in con, so they are not
  // compared below.
  con.out.clear();
  // One key is enough: y agrees to create the file, and the failed write ends Install before the
  // announcement question.
  keys("y");
  set_disk_full_after(8);
  install_module();
  set_disk_full_after(-1);
  EXPECT_FALSE(std::filesystem::exists(menu()));
  EXPECT_TRUE(con.out.ends_with("Yes\n\n\nError!\n\n\n"));
}

TEST_F(Install, ASecondInstallIsRefused) {
  write_bytes(menu(), "a.exe\r\n`2Alpha\r\n");
  keys("n");
  install_module();
  const std::string once = read_bytes(menu());
  // The new console has no keys queued, so the refusal has to come without any question. The exact
  // comparison of the output below shows the same.
  con = FakeConsole{};
  install_module();
  EXPECT_EQ(read_bytes(menu()), once);
  EXPECT_EQ(con.out, kCls + std::string(12, '\n') +
                         "Looks like Rustwag's Barkademy is already installed!\n");
  EXPECT_EQ(con.pauses, std::vector<int>{2000});
}

// A Ctrl-Z in the middle of the menu ends its text for the host: the entry
// goes in before it (the bytes after it kept), a second Install finds it, and
// Uninstall takes it out again.
TEST_F(Install, AnEntryGoesBeforeACtrlZThatEndsTheText) {
  // after_prefix is the text expected before the entry: the old text, plus a CR LF where its last
  // line was open. The bytes from the Ctrl-Z on are the same tail in each case.
  struct Case {
    const char* name;
    std::string before, after_prefix;
  } cases[] = {
      {"after a line end", "a.exe\r\n`2Alpha\r\n", "a.exe\r\n`2Alpha\r\n"},
      {"after a last line without its end", "a.exe\r\n`2Alpha", "a.exe\r\n`2Alpha\r\n"},
      {"at the very start", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tail =
        "\x1a"
        "old.exe\r\n`3Hidden\r\n";
    write_bytes(menu(), c.before + tail);
    keys("n");
    install_module();
    EXPECT_NE(con.out.find("is now installed!"), std::string::npos);
    EXPECT_EQ(read_bytes(menu()), c.after_prefix + entry() + tail);
    EXPECT_FALSE(std::filesystem::exists(host / "3RDPARTY.!!!"));
    con = FakeConsole{};
    // Finding the entry here shows that it lies in the part of the file Install searches, ahead of
    // the Ctrl-Z.
    install_module();
    EXPECT_NE(con.out.find("is already installed!"), std::string::npos);
    con = FakeConsole{};
    keys("y");
    uninstall_module();
    EXPECT_NE(con.out.find("finished!"), std::string::npos) << con.out;
    // Uninstall takes out the entry but not the line end Install added. In the second case
    // "`2Alpha" went in open and stays behind as "`2Alpha\r\n", so the result is compared with
    // after_prefix and not with before.
    EXPECT_EQ(read_bytes(menu()), c.after_prefix + tail);
    con = FakeConsole{};
  }
}

// Whatever call of Install's write fails (the append, or the replace before a
// Ctrl-Z), the menu file is the old one or holds the whole entry, "is now
// installed" is shown only in the second case, and no temporary file stays.
TEST_F(Install, EveryFaultLeavesTheMenuWholeAndIsReported) {
  for (const std::string tail : {"", "\x1a",
                                 "\x1a"
                                 "after\r\n"}) {
    SCOPED_TRACE(tail.size());
    const std::string old = "a.exe\r\n`2Alpha\r\n" + tail;
    sweep_file_faults(
        [&] {
          write_bytes(menu(), old);
          con = FakeConsole{};
          keys("n");
        },
        [&] {
          install_module();
          return con.out.find("is now installed!") != std::string::npos;
        },
        [&](bool reported) {
          // A Ctrl-Z that ended the file is dropped with the entry's write.
          const std::string kept_tail = tail == "\x1a" ? "" : tail;
          EXPECT_EQ(read_bytes(menu()),
                    reported ? "a.exe\r\n`2Alpha\r\n" + entry() + kept_tail : old);
          EXPECT_FALSE(std::filesystem::exists(host / "3RDPARTY.!!!"));
        });
  }
}

// Whatever call of the announcement fails, the news holds what it held or that
// and the whole item, and the failure is shown only in the first case.
TEST_F(Install, EveryFaultLeavesTheNewsWholeAndIsReported) {
  // The old news ends in an open line, so a whole announcement is a CR LF plus two lines. A run
  // that left only part of that would match neither allowed result.
  const std::string old = "`!Rex`0 won";
  sweep_file_faults(
      [&] {
        write_bytes(host / "DOG.NWS", old);
        con = FakeConsole{};
      },
      [&] {
        announce_module();
        // announce_module prints nothing when it succeeds, so empty output counts as reported
        // success.
        return con.out.empty();
      },
      [&](bool reported) {
        EXPECT_EQ(read_bytes(host / "DOG.NWS"), reported ? old + "\r\n" + kNewsItem : old);
      });
}

// The match is on the file name alone: neither the directory nor the title has to be this
// installation's. The refusal comes without a question, so no keys are queued.
TEST_F(Install, AnotherLineNamingKelpoExeCountsAsInstalled) {
  write_bytes(menu(), "X:\\OLD\\KELPO.EXE /N:*\r\n`1Old\r\n");
  install_module();
  EXPECT_EQ(read_bytes(menu()), "X:\\OLD\\KELPO.EXE /N:*\r\n`1Old\r\n");
  EXPECT_NE(con.out.find("is already installed!"), std::string::npos);
}

// The precheck comes before any work on the menu file, so a missing configuration ends Install
// without the create question.
TEST_F(Install, WithoutKelpoCfgNothingIsTouched) {
  std::filesystem::remove(prog / "KELPO.CFG");
  install_module();
  EXPECT_FALSE(std::filesystem::exists(menu()));
  EXPECT_EQ(con.out, kCls + std::string(12, '\n') +
                         "KELPO.CFG does NOT exist!  Go back and run (C)onfigure from the Main "
                         "Menu!\n\n");
  EXPECT_EQ(con.pauses, std::vector<int>{3000});
}

TEST_F(Install, WithoutDogExeInTheSavedDirectoryItStopsWithAMessage) {
  std::filesystem::remove(host / "DOG.EXE");
  write_bytes(menu(), "a.exe\r\n`2Alpha\r\n");
  install_module();
  EXPECT_EQ(read_bytes(menu()), "a.exe\r\n`2Alpha\r\n");
  EXPECT_NE(con.out.find("DOG.EXE can not be found in " + host_dir() + "!"), std::string::npos);
  EXPECT_EQ(con.pauses, std::vector<int>{3000});
  EXPECT_TRUE(con.keys.empty());
}

TEST_F(Install, AMenuFileThatCannotBeWrittenIsNotReportedAsInstalled) {
  // The precheck goes by the directory in KELPO.CFG and passes, while the menu file's path comes
  // from run_state.host_dir. That directory does not exist, so creating the file fails after the
  // user has said yes.
  run_state.host_dir = (root / "gone").string() + "/";  // KELPO.CFG names host/, memory elsewhere
  keys("yy");
  install_module();
  EXPECT_TRUE(con.out.ends_with("Yes\n\n\nError!\n\n\n"));
  EXPECT_EQ(con.out.find("is now installed"), std::string::npos);
  EXPECT_EQ(con.pauses, std::vector<int>{2000});
  EXPECT_EQ(con.keys.size(), 1u);  // the announcement question was never asked
}

TEST_F(Install, AnnouncementCreatesOrAppendsToTheNews) {
  struct Case {
    const char* name;
    bool exists;
    std::string before, after;
  };
  // One Ctrl-Z at the very end is dropped, and then an open last line gets a CR LF. "won\x1a"
  // becomes "won\r\n" plus the item. A lone CR does not count as a line end, so "won\r" becomes
  // "won\r\r\n". Of two Ctrl-Z at the end only the last goes, and the item follows the other
  // directly.
  const std::vector<Case> cases = {
      {"no news file", false, "", kNewsItem},
      {"empty news file", true, "", kNewsItem},
      {"news of the day", true, "`!Rex`0 won\r\nsep\r\n", "`!Rex`0 won\r\nsep\r\n" + kNewsItem},
      {"last line without line end", true, "`!Rex`0 won", "`!Rex`0 won\r\n" + kNewsItem},
      {"ends in a bare LF", true, "won\n", "won\n" + kNewsItem},
      {"ends in a lone CR", true, "won\r", "won\r\r\n" + kNewsItem},
      {"Ctrl-Z at the end", true, "won\r\n\x1a", "won\r\n" + kNewsItem},
      {"Ctrl-Z after an open line", true, "won\x1a", "won\r\n" + kNewsItem},
      {"only a Ctrl-Z", true, "\x1a", kNewsItem},
      {"two Ctrl-Z at the end", true, "won\r\n\x1a\x1a", "won\r\n\x1a" + kNewsItem},
      // A Ctrl-Z inside the file stays, and the item goes after the file's
      // last line, which alone decides whether a line end goes first.
      {"Ctrl-Z inside, whole last line", true,
       "won\r\n\x1a"
       "x\r\n",
       "won\r\n\x1a"
       "x\r\n" +
           kNewsItem},
      {"Ctrl-Z inside, open last line", true,
       "won\r\n\x1a"
       "x",
       "won\r\n\x1a"
       "x\r\n" +
           kNewsItem},
      {"Ctrl-Z mid-line", true,
       "won\x1a"
       "x\r\n",
       "won\x1a"
       "x\r\n" +
           kNewsItem},
      {"Ctrl-Z first", true,
       "\x1a"
       "x",
       "\x1a"
       "x\r\n" +
           kNewsItem},
      {"long news", true, std::string(200000, 'n') + "\r\n",
       std::string(200000, 'n') + "\r\n" + kNewsItem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the entry from the previous case would make Install stop as already installed,
    // and the announcement would not be reached.
    std::filesystem::remove(menu());
    std::filesystem::remove(host / "DOG.NWS");
    if (c.exists) write_bytes(host / "DOG.NWS", c.before);
    con = FakeConsole{};
    // y creates the menu file, and Enter then accepts the announcement, which also shows that
    // Enter counts as yes there.
    keys("y\r");
    install_module();
    EXPECT_EQ(read_bytes(host / "DOG.NWS"), c.after);
    EXPECT_EQ(con.pauses, std::vector<int>{1000});
  }
}

// The announcement goes at the end of news of any length: the file is scanned,
// never read through a text reader's bound.
TEST_F(Install, AnnouncementGoesAtTheEndOfAVeryLongNewsFile) {
  // One byte more than 33 MiB, that is 34,603,009 bytes, which still fits a 32-bit long for the
  // fseek below.
  const std::uintmax_t big = (std::uintmax_t{33} << 20) + 1;
  // The only line end stands at the start of the file. The NUL bytes that follow form an open last
  // line, so a CR LF is due before the item.
  write_bytes(host / "DOG.NWS", "\r\n");
  std::filesystem::resize_file(host / "DOG.NWS", big);  // NUL bytes after the line
  announce_module();
  EXPECT_EQ(con.out, "");
  // The size must be right before the tail is read: growth by exactly the CR LF and the item shows
  // that nothing was cut or written twice.
  ASSERT_EQ(std::filesystem::file_size(host / "DOG.NWS"), big + 2 + kNewsItem.size());
  std::FILE* f = std::fopen((host / "DOG.NWS").string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, static_cast<long>(big), SEEK_SET);
  std::string tail(2 + kNewsItem.size(), '\0');
  EXPECT_EQ(std::fread(tail.data(), 1, tail.size(), f), tail.size());
  std::fclose(f);
  EXPECT_EQ(tail, "\r\n" + kNewsItem);  // the last line (of NUL bytes) gets its line end
}

TEST_F(Install, AnnouncementThatCannotBeWrittenSaysSo) {
  // A directory of that name cannot be opened as a file for writing, so the announcement fails
  // whatever the user's rights are.
  std::filesystem::create_directories(host / "DOG.NWS");
  announce_module();
  EXPECT_EQ(con.out, "\n\nAnnouncement failed!!!!\n\n\n");
  EXPECT_EQ(con.pauses, std::vector<int>{3000});
}

// Builds on Install's fixture, so KELPO.CFG, menu() and entry() are in place here as well.
class Uninstall : public Install {
 protected:
  // The command line alone, without line end or title, for menus in which an entry is cut short or
  // repeated.
  std::string door() const { return prog.string() + "/KELPO.EXE /N:*"; }
};

TEST_F(Uninstall, RemovesEveryEntryAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string before, after;
  };
  const std::string e = entry();
  // A line naming KELPO.EXE goes together with the line after it, whatever that holds. With two
  // command lines in a row the second is removed as the title of the first; were it judged as
  // well, "B.EXE" would be lost as its title.
  const std::vector<Case> cases = {
      {"middle of three", "A.EXE /N:*\r\n`2Alpha\r\n" + e + "C.EXE /N:*\r\n`3Gamma\r\n",
       "A.EXE /N:*\r\n`2Alpha\r\nC.EXE /N:*\r\n`3Gamma\r\n"},
      {"command line is the last line", "A.EXE\r\n`2Alpha\r\n" + door(), "A.EXE\r\n`2Alpha\r\n"},
      {"entry at the end", "A.EXE\r\n`2Alpha\r\n" + e, "A.EXE\r\n`2Alpha\r\n"},
      {"two copies", e + "B.EXE\r\n`3Beta\r\n" + e, "B.EXE\r\n`3Beta\r\n"},
      {"another line naming KELPO.EXE", "X:\\OLD\\KELPO.EXE\r\n`1Old\r\nB.EXE\r\n`3Beta\r\n",
       "B.EXE\r\n`3Beta\r\n"},
      {"the line after is not looked at", door() + "\r\n" + door() + "\r\nB.EXE\r\n`3Beta\r\n",
       "B.EXE\r\n`3Beta\r\n"},
      {"only the entry", e, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    con = FakeConsole{};
    write_bytes(menu(), c.before);
    keys("y");
    uninstall_module();
    EXPECT_EQ(read_bytes(menu()), c.after);
    EXPECT_FALSE(std::filesystem::exists(host / "3RDPARTY.!!!"));
    EXPECT_EQ(con.out, kCls + std::string(9, '\n') + std::string(25, ' ') +
                           "Are you sure? [Y/n] Yes\n\n\nUnistall of Rustwag's Barkademy "
                           "finished!\n\n\n\n\n\nNow returning to the Main Menu.\n\n\n");
    EXPECT_EQ(con.pauses, std::vector<int>{1000});
  }
}

TEST_F(Uninstall, EnterGoesAheadAndNAborts) {
  write_bytes(menu(), entry());
  keys("n");
  uninstall_module();
  EXPECT_EQ(read_bytes(menu()), entry());
  EXPECT_TRUE(
      con.out.ends_with("No\n\n\n\nUninstall aborted!  Now returning to the Mina Menu\n\n"));
  EXPECT_EQ(con.pauses, std::vector<int>{2000});

  // The console is not renewed, so con.out and con.pauses still hold the aborted run; only the
  // menu file is checked after this.
  keys("\r");
  uninstall_module();
  EXPECT_EQ(read_bytes(menu()), "");
}

TEST_F(Uninstall, NotInstalled) {
  // The order matters: the first pass needs the menu file to be missing, and the second creates
  // it. Both give the same message, and the last check shows that Uninstall does not create a menu
  // file.
  for (bool file : {false, true}) {
    SCOPED_TRACE(file);
    con = FakeConsole{};
    if (file) write_bytes(menu(), "A.EXE\r\n`2Alpha\r\n");
    keys("y");
    uninstall_module();
    EXPECT_TRUE(con.out.ends_with("Yes\n\n\n\nLooks like Rustwag's Barkademy is not installed!\n"));
    EXPECT_EQ(con.pauses, std::vector<int>{2000});
    EXPECT_EQ(std::filesystem::exists(menu()), file);
  }
}

TEST_F(Uninstall, ATemporaryFileThatCannotBeMadeLeavesTheMenuFileAlone) {
  const std::string before = "A.EXE\r\n`2Alpha\r\n" + entry();
  write_bytes(menu(), before);
  // A directory under the copy's name keeps the copy from being opened, so Uninstall stops before
  // it has anything to put in the menu's place.
  std::filesystem::create_directories(host / "3RDPARTY.!!!");  // in the way
  keys("y");
  uninstall_module();
  EXPECT_EQ(read_bytes(menu()), before);
  EXPECT_TRUE(
      con.out.ends_with("\n\nCan't create 3RDPARTY.!!! file! 3RDPARTY.MNU was not changed.\n\n\n"));
  EXPECT_EQ(con.pauses, std::vector<int>{2000});
}

TEST_F(Uninstall, ACopyThatCannotBeFinishedLeavesTheMenuFileAlone) {
  const std::string before = "A.EXE\r\n`2Alpha\r\n" + entry() + "B.EXE\r\n`3Beta\r\n";
  write_bytes(menu(), before);
  keys("y");
  // The text to keep is 31 bytes long, so the copy breaks off after "A.EXE\r\n`2A". The half copy
  // must be deleted and must not replace the menu.
  set_disk_full_after(10);  // the disk fills up during the copy
  uninstall_module();
  set_disk_full_after(-1);
  EXPECT_EQ(read_bytes(menu()), before);
  EXPECT_FALSE(std::filesystem::exists(host / "3RDPARTY.!!!"));
  EXPECT_TRUE(
      con.out.ends_with("\n\nCan't write 3RDPARTY.!!! file! 3RDPARTY.MNU was not changed.\n\n\n"));
}

TEST_F(Uninstall, AnOldTemporaryFileIsReplaced) {
  // The old content must not show up in the new menu, so the copy has to start from empty and not
  // append.
  write_bytes(host / "3RDPARTY.!!!", "left over from before\r\n");
  write_bytes(menu(), "A.EXE\r\n`2Alpha\r\n" + entry());
  keys("y");
  uninstall_module();
  EXPECT_EQ(read_bytes(menu()), "A.EXE\r\n`2Alpha\r\n");
  EXPECT_FALSE(std::filesystem::exists(host / "3RDPARTY.!!!"));
}

TEST_F(Uninstall, TheMenuFileKeepsItsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: permission bits";
#endif
  write_bytes(menu(), "A.EXE\r\n`2Alpha\r\n" + entry());
  // The copy takes the menu's place by a rename, so the menu would end up with the copy's own mode
  // unless Uninstall carried the old one over.
  std::filesystem::permissions(menu(), std::filesystem::perms(0640));
  keys("y");
  uninstall_module();
  EXPECT_EQ(read_bytes(menu()), "A.EXE\r\n`2Alpha\r\n");
  EXPECT_EQ(std::filesystem::status(menu()).permissions(), std::filesystem::perms(0640));
}

// A menu file the sysop made read-only is one the utility may not hold for
// its copy: Uninstall says that it is read-only (not that it is missing) and
// leaves it as it was, entry and read-only mode, on every system (for root
// as well).
TEST_F(Uninstall, AReadOnlyMenuFileIsLeftAsItWas) {
  namespace fs = std::filesystem;
  const fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const std::string before = "A.EXE\r\n`2Alpha\r\n" + entry();
  write_bytes(menu(), before);
  fs::permissions(menu(), writable, fs::perm_options::remove);
  keys("y");
  uninstall_module();
  EXPECT_EQ(read_bytes(menu()), before);
  EXPECT_TRUE(con.out.ends_with("Yes\n\n\n\n\n\n3RDPARTY.MNU is read-only! It was not changed.\n"))
      << ::testing::PrintToString(con.out);
  EXPECT_EQ(con.pauses, std::vector<int>{2000});
  EXPECT_FALSE(fs::exists(host / "3RDPARTY.!!!"));
  EXPECT_EQ(fs::status(menu()).permissions() & writable, fs::perms::none);
  fs::permissions(menu(), fs::perms::owner_write, fs::perm_options::add);  // for the clean-up
}

TEST_F(Uninstall, EndOfInputChangesNothing) {
  write_bytes(menu(), entry());
  uninstall_module();
  EXPECT_EQ(read_bytes(menu()), entry());
  // No keys are queued, so the input ends at the question. That counts as no, but without the 2000
  // pause that follows a typed N.
  EXPECT_TRUE(con.pauses.empty());
}

// And Uninstall: the old menu or the one without the entry, and "finished"
// only for the second.
TEST_F(Uninstall, EveryFaultLeavesTheMenuWholeAndIsReported) {
  // kept is declared first because old is built from it. These are the only two contents the menu
  // may have after a run.
  const std::string kept = "A.EXE /N:*\r\n`2Alpha\r\n", old = kept + entry();
  sweep_file_faults(
      [&] {
        write_bytes(menu(), old);
        con = FakeConsole{};
        keys("y");
      },
      [&] {
        uninstall_module();
        // The word stands only in the success message, so it separates a completed removal from
        // each reported failure.
        return con.out.find("finished!") != std::string::npos;
      },
      [&](bool reported) {
        EXPECT_EQ(read_bytes(menu()), reported ? kept : old);
        EXPECT_FALSE(std::filesystem::exists(host / "3RDPARTY.!!!"));
      });
}

}  // namespace
