// Tests of the configuration dialogue with scripted keys: the screens, the
// DOG.EXE warning, the turns and news answers and what is saved.
#include "setup/configure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream.h"
#include "tests/support/setup_fixture.h"

namespace {

// The separator line with the blank line that follows it on the screen.
const std::string kSep =
    "---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n\n";
// The mark found in con.out wherever the screen was cleared; it shows where one screen ends and
// the next begins.
const std::string kCls(kClearScreen);
// What a typed directory that ends in no separator gets: "\" on Windows, "/" elsewhere.
const std::string kEnd(1, typed_dir_separator);

class Configure : public SetupTest {
 protected:
  std::string cfg() { return read_bytes(prog / "KELPO.CFG"); }
  bool cfg_exists() { return std::filesystem::exists(prog / "KELPO.CFG"); }
  // Goes on one character after each hit, so overlapping hits count too.
  static std::size_t count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  }
};

TEST_F(Configure, EnterThroughKeepsTheDirectoryAndSavesTheDefaults) {
  // The first Enter keeps the directory, the second says yes to the default settings.
  keys("\r\r");
  EXPECT_TRUE(configure());
  // The file is three CR LF lines: directory, turns, news.
  EXPECT_EQ(cfg(), host_dir() + "\r\n1\r\n1\r\n");
  // The input field is drawn as 54 underscores, then as many backspaces to bring the cursor back
  // to its start.
  const std::string field = std::string(54, '_') + std::string(54, '\b');
  // show_line adds a line end to its text, so "\n\n" in the dialogue is three line ends here;
  // print adds none.
  EXPECT_EQ(con.out, kCls + "\n\n\n" + kSep +
                         "Here you must enter the complete path to your DogWorld directory.\n\n" +
                         kSep + "\n\n\nJust hit [ENTER] to keep the current setting.\n\n" +
                         "Current Setting: " + host_dir() + "\n\nNew Directory: " + field + kCls +
                         kSep + "\n\nDo you want to use the default settings? [Y/n] Yes\n" +
                         "\n\n\nConfiguration complete! nNow returning to the Main Menu.\n");
  // The braces make a list of one pause of 1000 ms, not 1000 pauses.
  EXPECT_EQ(con.pauses, std::vector<int>{1000});
}

TEST_F(Configure, TheAnswerAlwaysEndsInASeparator) {
  struct Case {
    std::string typed, answer;
  };
  // Both kinds of separator are tried on every system: one already there is kept, and only a
  // missing one is added in the system's own style.
  const std::vector<Case> cases = {
      {"\r", host_dir()},
      {"/games/dog\r", "/games/dog" + kEnd},
      {"/games/dog/\r", "/games/dog/"},
      {"C:\\GAMES\\DOG\r", "C:\\GAMES\\DOG" + kEnd},
      {"C:\\GAMES\\DOG\\\r", "C:\\GAMES\\DOG\\"},
      {"  rel/Dir  \r", "  rel/Dir" + kEnd},  // blanks at the end go, case and relative path stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh console for each case, so that no keys or output of the case before are left in it.
    con = FakeConsole{};
    keys(c.typed);
    std::string answer;
    ask_host_dir(answer);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(Configure, TypedDirectoryWithoutSeparatorIsSavedWithOne) {
  // host.string() ends in no separator. DOG.EXE is still found, because the separator is added
  // before the look for it.
  keys(host.string() + "\r\r");
  EXPECT_TRUE(configure());
  EXPECT_EQ(run_state.host_dir, host.string() + kEnd);
  EXPECT_EQ(cfg(), host.string() + kEnd + "\r\n1\r\n1\r\n");
  EXPECT_EQ(con.out.find("DOG.EXE can not be found"), std::string::npos);
}

TEST_F(Configure, MissingDogExeWarnsAndEnterAcceptsIt) {
  const std::string elsewhere = (root / "nodog").string();
  // Three Enters: one ends the typed directory, one accepts the warning and one takes the default
  // settings.
  keys(elsewhere + "\r\r\r");
  EXPECT_TRUE(configure());
  EXPECT_EQ(cfg(), elsewhere + kEnd + "\r\n1\r\n1\r\n");
  const std::string warning =
      "\n\nDOG.EXE can not be found at this location!!!\n\n"
      "If you accept this setting, then you will NOT be able to run \"Install\"\n"
      "from the Main Menu!!!\n\n"
      "Are you sure that " +
      elsewhere + kEnd + " is correct? [Y/n/q] ";
  // The cleared screen right after the prompt shows that Enter led straight on to the next
  // question.
  EXPECT_NE(con.out.find(warning + kCls), std::string::npos);
}

TEST_F(Configure, NoOrAnyOtherKeyAtTheWarningAsksForTheDirectoryAgain) {
  const std::string elsewhere = (root / "nodog").string();
  keys(elsewhere + "\rn" + elsewhere + "\rx\r\r");  // N, then x, then Enter keeps the current one
  EXPECT_TRUE(configure());
  // Two refused directories and the kept one make three questions but only two warnings, as
  // DOG.EXE is in the kept one.
  EXPECT_EQ(count(con.out, "Here you must enter"), 3u);
  EXPECT_EQ(count(con.out, "DOG.EXE can not be found"), 2u);
  EXPECT_EQ(cfg(), host_dir() + "\r\n1\r\n1\r\n");
}

TEST_F(Configure, QAtTheWarningReturnsWithoutSaving) {
  const std::string before = run_state.host_dir;
  keys((root / "nodog").string() + "\rq");
  EXPECT_TRUE(configure());
  EXPECT_FALSE(cfg_exists());
  EXPECT_EQ(run_state.host_dir, before);
  // All keys are used and the input has not ended, so it was Q that ended the dialogue.
  EXPECT_TRUE(con.keys.empty());
  EXPECT_FALSE(run_state.input_ended);
}

TEST_F(Configure, TurnsOutOfRangeAreAskedAgain) {
  // Enter keeps the directory and n refuses the defaults; 7 is out of range, 3 is taken, and the
  // last Enter says yes to news.
  keys("\rn7\r3\r\r");
  EXPECT_TRUE(configure());
  EXPECT_EQ(cfg(), host_dir() + "\r\n3\r\n1\r\n");
  EXPECT_EQ(count(con.out, "Do you wish to change the number of turns per day?"), 2u);
  EXPECT_EQ(run_state.turns_per_day, 3);
  EXPECT_EQ(run_state.news_enabled, 1);
  // The 2000 ms pause belongs to the path with typed settings; the 1000 ms one of the defaults
  // path must not appear.
  EXPECT_EQ(con.pauses, std::vector<int>{2000});
  EXPECT_TRUE(
      con.out.ends_with("\n\nConfiguration Completed Successfully!!!! Returning to Main Menu.\n"));
}

TEST_F(Configure, TurnsAndNewsScreens) {
  // A value other than 1 shows that Enter at the turns question keeps the current setting.
  run_state.turns_per_day = 3;
  keys("\rn\rn");
  EXPECT_TRUE(configure());
  EXPECT_EQ(cfg(), host_dir() + "\r\n3\r\n0\r\n");
  EXPECT_NE(con.out.find(kCls + "\n\n\n" + kSep +
                         "Do you wish to change the number of turns per day? Range: [1 - 4]\n\n" +
                         kSep + "\n\nJust hit [ENTER] to keep the current setting.\n\n" +
                         "Current Setting: 3\nNew Number of Turns: _\b" + kCls + "\n\n\n" + kSep +
                         "Do you want to have the news generated? (Yes or No)\n\n" + kSep +
                         "\nJust hit [ENTER] for the default setting.\n\n\n" +
                         "Current Setting: Yes\n\nChoose [Y/n]: No\n"),
            std::string::npos);
}

TEST_F(Configure, EnterAtTurnsWhileTheCurrentValueIsOutOfRangeAsksAgain) {
  run_state.turns_per_day = 7;
  // After the directory and n, two Enters each offer the current 7 again and are refused; 2 is
  // typed at the third question, hence three screens showing 7.
  keys("\rn\r\r2\r\r");
  EXPECT_TRUE(configure());
  EXPECT_EQ(count(con.out, "Current Setting: 7\n"), 3u);
  EXPECT_EQ(cfg(), host_dir() + "\r\n2\r\n1\r\n");
}

TEST_F(Configure, OtherKeysAtTheDefaultsQuestionRedrawIt) {
  keys("\rxzY");
  EXPECT_TRUE(configure());
  EXPECT_EQ(count(con.out, "Do you want to use the default settings?"), 3u);
  // One clear for the directory screen and one for each of the three times the question is drawn.
  EXPECT_EQ(con.clears, 4);
}

TEST_F(Configure, ASecondPassShowsAndKeepsWhatTheFirstSaved) {
  const std::string other = (root / "other").string();
  std::filesystem::create_directories(root / "other");
  // Two bytes are enough: the dialogue only tries to open DOG.EXE and never looks at what is in
  // it.
  write_bytes(root / "other" / "DOG.EXE", "MZ");
  keys(other + "\rn4\rn");
  ASSERT_TRUE(configure());
  con.out.clear();
  // The second pass types nothing, so the directory, the 4 turns and the 0 for news can only come
  // from run_state.
  keys("\r\r");
  ASSERT_TRUE(configure());
  EXPECT_NE(con.out.find("Current Setting: " + other + kEnd + "\n\n"), std::string::npos);
  EXPECT_EQ(cfg(), other + kEnd + "\r\n4\r\n0\r\n");
}

TEST_F(Configure, AReadOnlySettingsFileEndsTheUtilityAndStaysAsItWas) {
  write_bytes(prog / "KELPO.CFG", "/old/\r\n3\r\n0\r\n");
  std::filesystem::permissions(prog / "KELPO.CFG", std::filesystem::perms(0444));
  keys("\r\r");
  EXPECT_FALSE(configure());
  EXPECT_TRUE(con.out.ends_with(
      "\n\n\nThere is an error in creating the necessary file!!! Now exiting.\n\n\n"));
  EXPECT_EQ(con.pauses.back(), 3000);
  EXPECT_EQ(read_bytes(prog / "KELPO.CFG"), "/old/\r\n3\r\n0\r\n");
}

TEST_F(Configure, AWriteFailureEndsTheUtility) {
  // The two ways to a save: the default settings, and typed turns and news.
  for (const char* answers : {"\r\r", "\rn2\r\r"}) {
    SCOPED_TRACE(answers);
    con = FakeConsole{};
    // A directory that does not exist, so the settings file cannot be made there.
    run_state.program_dir = (root / "no such dir").string() + "/";
    keys(answers);
    EXPECT_FALSE(configure());
    EXPECT_TRUE(con.out.ends_with(
        "\n\n\nThere is an error in creating the necessary file!!! Now exiting.\n\n\n"));
    EXPECT_EQ(con.pauses.back(), 3000);
  }
  // The second round typed 2, which must not have replaced the 1.
  EXPECT_EQ(run_state.turns_per_day, 1);  // a failed save changes nothing in memory
}

TEST_F(Configure, EndOfInputSavesNothing) {
  // The input ends, in turn: before any key, in the middle of a directory, at the turns question,
  // at the news question, and in the turns field after a 9 without Enter. The last must return
  // rather than ask again for a value in range.
  for (const char* answers : {"", "/x", "\rn", "\rn3\r", "\rn9"}) {
    SCOPED_TRACE(answers);
    con = FakeConsole{};
    // The round before left this set, and configure() would return at its first look at it.
    run_state.input_ended = false;
    keys(answers);
    EXPECT_TRUE(configure());
    EXPECT_TRUE(run_state.input_ended);
    EXPECT_FALSE(cfg_exists());
  }
}

TEST_F(Configure, DogExeMissing) {
  EXPECT_FALSE(dog_exe_missing(host_dir()));
  EXPECT_TRUE(dog_exe_missing((root / "nodog").string() + "/"));
  EXPECT_TRUE(dog_exe_missing(host.string()));  // a plain prefix: no separator is added
  EXPECT_TRUE(dog_exe_missing("/" + std::string(130, 'd') + "/"));
}

}  // namespace
