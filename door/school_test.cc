// Tests of the school's rooms: the menus and their keys, the fee, and the test
// question with its centring, masked answer line and comparison.
#include "door/school.h"

#include <set>

#include "common/text.h"
#include "door/bank.h"
#include "door/draw.h"
#include "door/notes.h"
#include "kit/encode.h"
#include "tests/support/door_fixture.h"

namespace {

const std::string kSeparator =
    "---:---:---:---:---:---:---:---:---:---:---:---:---:---:---:---\n\r";

class School : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door.bones_in_paw = 5000;
    door.news_enabled = 1;
  }
  // Every one of the 25 answers (or questions) is `text`, whatever is drawn.
  void all_answers(const std::string& text) { dir.write("ANSWER.DAT", repeat25(text)); }
  void all_questions(const std::string& text) { dir.write("QUESTION.DAT", repeat25(text)); }
  static std::string repeat25(const std::string& text) {
    std::string s;
    for (int i = 0; i < 25; ++i) s += text + "\r\n";
    return s;
  }
  // Chooses the reward kind of the next question.
  void next_reward(int16_t kind) {
    seed_where([kind] { return random_draw(5) == kind; });
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
  static std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
};

TEST_F(School, HeaderKeyLetterAndEcho) {
  draw_header();
  show_key_letter("T");
  kit_show("ake the TEST!");
  echo_key("P");
  EXPECT_EQ(output(), "\n\r\n\rRustwag's BARKADEMY v.1.00\n\r" + kSeparator + "\n\r" +
                          "(T)ake the TEST!P\n\r\n\r\n\r");
}

TEST_F(School, KeyLetterColours) {
  start("", TermMode::ansi);
  show_key_letter("Q");
  AttrState s;
  std::string want;
  encode_attribute(TermMode::ansi, s, 12, want);
  want += "(";
  encode_attribute(TermMode::ansi, s, 15, want);
  want += "Q";
  encode_attribute(TermMode::ansi, s, 12, want);
  want += ")";
  encode_attribute(TermMode::ansi, s, 11, want);
  EXPECT_EQ(output(), want);
}

TEST_F(School, WaitingPromptNamesThePlayerInFull) {
  info.name = "`@Sir `#" + std::string(31, 'W');  // 39 characters with its codes
  write_info();
  start("");
  seed_where([] { return random_draw(12) == 12; });
  show_waiting_prompt();
  EXPECT_EQ(output(), "Quit drooling on the counter and decide, Sir " + std::string(31, 'W') + ".");
}

// Each of the twelve draws shows a nag of its own before the dog's name and
// the closing full stop, all on one line, and the same nag whenever the draw
// comes again.
TEST_F(School, EveryDrawShowsItsOwnNagBeforeTheName) {
  std::set<std::string> nags;
  for (int16_t k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    std::string shown[2];
    for (std::string& out : shown) {
      start("");
      seed_where([k] { return random_draw(12) == k; });
      show_waiting_prompt();
      out = output();
    }
    EXPECT_EQ(shown[0], shown[1]);
    ASSERT_TRUE(shown[0].ends_with(", Rex.")) << shown[0];
    const std::string nag = shown[0].substr(0, shown[0].size() - 5);
    EXPECT_EQ(nag.find_first_of("\r\n"), std::string::npos) << nag;
    nags.insert(nag);
  }
  EXPECT_EQ(nags.size(), 12u);
}

TEST_F(School, FrontRoomReturnAndQuitLeave) {
  for (const char* key : {"r", "R", "q", "Q"}) {
    start(key);
    door.bones_in_paw = 1234567;
    seed_where([] { return random_draw(12) == 1; });
    enter_school();
    const std::string out = output();
    EXPECT_NE(out.find("You decide that you want to test your knowledge of the world.\n\r"
                       "You enter the new school in order to find out what you know.\n\r"
                       "A sign reads \"School is open!\" \n\r\n\r" +
                       kSeparator + "\n\rBones in PAW: 1,234,567\n\r\n\r\n\r\n\r" + blanks(16) +
                       "(T)ake the TEST!\n\r" + blanks(16) +
                       "(R)eturn to Streets\n\r\n\r\n\r\n\r\n\r\n\r\n\rCome on"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.size() - 7), "R\n\r\n\r\n\r") << key;
    EXPECT_EQ(out.find("testing room"), std::string::npos);
  }
  EXPECT_FALSE(dir.exists("NOTE.7"));
  EXPECT_EQ(door.bones_in_paw, 1234567);
}

TEST_F(School, UnofferedKeyDrawsTheMenuAgain) {
  start("x7r");
  enter_school();
  EXPECT_EQ(count(output(), "You decide that you want"), 3);
  EXPECT_EQ(count(output(), "\n\r\n\r\n\rRustwag's BARKADEMY"), 2);  // "\n\r" before each redraw
}

TEST_F(School, TestingRoomQuitEndsTheVisit) {
  start("tq");
  enter_school();
  const std::string out = output();
  EXPECT_EQ(count(out, "You decide that you want"), 1);
  EXPECT_EQ(count(out, "You walk into the testing room."), 1);
  EXPECT_NE(out.find("You walk into the testing room. Rustwag is standing at a\n\r"
                     "podium before you.  You take a seat in one of the many chairs. \n\r"
                     "Rustwag begins his speech:\n\r\n\r    \"Before the test can begin, you must "
                     "pay a small fee.\"\n\r\n\r" +
                     kSeparator + blanks(6) + "\n\rBONES IN PAW: 5,000" + blanks(15) +
                     "TEST FEE: 500\n\r\n\r\n\r\n\r" + blanks(16) + "(P)ay the fee\n\r" +
                     blanks(16) + "(Q)uit\n\r\n\r\n\r\n\r\n\r"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.substr(out.size() - 7), "Q\n\r\n\r\n\r");
  EXPECT_EQ(door.bones_in_paw, 5000);
  EXPECT_FALSE(dir.exists("NOTE.7"));
}

TEST_F(School, TestingRoomRedrawsOnOtherKeys) {
  start("\rzQ");
  enter_school();
  EXPECT_EQ(count(output(), "You walk into the testing room."), 2);
  EXPECT_EQ(count(output(), "You decide that you want"), 1);
}

TEST_F(School, FeeFigureStartsTwentyColumnsAfterTheBones) {
  for (int32_t bones : {0, 7, 999, 1234567, -5000, 2147483647}) {
    start("q");
    door.bones_in_paw = bones;
    testing_room();
    const std::string out = output();
    const std::size_t at = out.find("BONES IN PAW: ") + 14;
    EXPECT_EQ(out.substr(at + 20, 10), "TEST FEE: ") << bones;
  }
}

TEST_F(School, EnterTakesTheTestAndEnterPays) {
  all_answers("Big Red");
  start("\r\rig red\r ");
  seed_where([] {
    random_draw(12);
    random_draw(12);
    return random_draw(5) == 1;
  });
  enter_school();
  EXPECT_NE(output().find("Your Test Question:"), std::string::npos);
  EXPECT_EQ(door.bones_in_paw, 4500);
  EXPECT_EQ(field(note_file(), kNoteCode1, 16), "`;1");
  EXPECT_EQ(field(note_file(), kNoteCode2, 16), "`G-500");
}

TEST_F(School, BonesEqualToTheFeeCanPay) {
  all_answers("Big Red");
  info.bones = "500";
  write_info();
  door.bones_in_paw = 500;
  start("ig red\r ");
  next_reward(2);
  pay_fee();
  EXPECT_EQ(door.bones_in_paw, 0);
  EXPECT_EQ(field(note_file(), kNoteCode1, 16), "`a1");
  EXPECT_EQ(field(note_file(), kNoteCode2, 16), "`G-500");
}

TEST_F(School, NegativeFeeIsPaidIn32Bits) {
  struct Case {
    const char* level;
    int32_t bones, after;
  } cases[] = {
      {"-2", 1000, 2000},               // a negative level: the fee adds bones
      {"-4294967", 1000, -2147482796},  // 1000 + 2147483500 wraps round
      {"0", 2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    all_answers("Big Red");
    info.level = c.level;
    write_info();
    door.bones_in_paw = c.bones;
    start("ig red\r ");
    next_reward(2);
    pay_fee();
    EXPECT_EQ(door.bones_in_paw, c.after) << c.level;
  }
}

TEST_F(School, TooFewBonesAtPaymentShowNoticeFive) {
  info.level = "11";  // the fee is worked out afresh: 5500
  write_info();
  start(" ");
  pay_fee();
  const std::string out = output();
  EXPECT_NE(out.find("You do not have enough bones to make the purchase!"), std::string::npos);
  EXPECT_EQ(out.find("Your Test Question:"), std::string::npos);
  EXPECT_EQ(door.bones_in_paw, 5000);
  EXPECT_FALSE(dir.exists("NOTE.7"));
}

TEST_F(School, QuestionIsCentred) {
  all_questions(std::string(29, 'q'));  // 30 characters with its "?"
  all_answers("A");
  start("\r ");
  ask_question();
  EXPECT_NE(output().find("\n\r" + blanks(25) + std::string(29, 'q') + "?" +
                          std::string("\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r") + blanks(28) +
                          "Answer: "),
            std::string::npos);
  EXPECT_NE(output().find("\n\r\n\r\n\r" + blanks(26) + "Your Test Question:\n\r" + blanks(26) +
                          std::string(19, '-') + "\n\r\n\r\n\r\n\r\n\r\n\r\n\r"),
            std::string::npos);
}

TEST_F(School, QuestionCentringRoundsHalfTheLengthDown) {
  struct Case {
    int stored;  // characters in the file, before the "?"
    int lead;    // blanks before the question
  } cases[] = {{0, 40}, {1, 39}, {2, 39}, {30, 25}, {68, 6}};
  for (const auto& c : cases) {
    all_questions(c.stored == 0 ? "   " : std::string(static_cast<std::size_t>(c.stored), 'q'));
    all_answers("A");
    start("\r ");
    ask_question();
    const std::string q = std::string(static_cast<std::size_t>(c.stored), 'q') + "?";
    EXPECT_NE(output().find("\n\r" + blanks(c.lead) + q + "\n\r"), std::string::npos) << c.stored;
    EXPECT_EQ(output().find(blanks(c.lead + 1) + q), std::string::npos) << c.stored;
  }
}

// Without the sysop's files, the number drawn asks built-in question n and
// takes built-in answer n: the two tables stay paired, and typing the rest of
// each answer after its hint is right, while another entry's answer is wrong.
TEST_F(School, EveryDrawAsksItsBuiltInQuestionAndTakesItsAnswer) {
  for (int16_t n = 1; n <= kBankSize; ++n) {
    SCOPED_TRACE(n);
    for (bool right : {true, false}) {
      const std::string answer = builtin_answer(right ? n : n % kBankSize + 1);
      std::remove(dir.file("NOTE.7").c_str());
      start(answer.substr(1) + "\r ");
      seed_where([n] { return random_draw(5) == 1 && random_draw(25) == n; });
      ask_question();
      const std::string out = output();
      const std::string question = builtin_question(n) + "?";
      EXPECT_NE(out.find(blanks(40 - static_cast<int>(question.size()) / 2) + question + "\n\r"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("Answer: " + builtin_answer(n).substr(0, 1)), std::string::npos);
      EXPECT_EQ(field(note_file(), kNoteCode1, 16).substr(0, 2), right ? "`;" : "`}") << answer;
    }
  }
}

TEST_F(School, BuiltInQuestionShowsWithItsMark) {
  start("\r ");
  seed_where([] {
    random_draw(5);
    return random_draw(25) == 21;
  });
  ask_question();
  const std::string q = "How many  fleas does a new user have?";
  EXPECT_NE(output().find(blanks(40 - static_cast<int>(q.size()) / 2) + q + "\n\r"),
            std::string::npos);
}

struct AnswerCase {
  const char* answer;
  const char* mask;    // what follows "Answer: " on the first pass
  const char* typed;   // the caller's keys
  const char* echoed;  // what the line input shows
  bool right;
};

TEST_F(School, MaskedLineAndComparison) {
  const AnswerCase cases[] = {
      {"Big Red", "B** ***", "ig red\r", "ig red", true},
      {"Big Red", "B** ***", "IG RED\r", "IG RED", true},
      {"Big Red", "B** ***", "Big Red\r", "Big Red", false},        // the first letter doubled
      {"Big Red", "B** ***", "ig red  \r", "ig red  ", true},       // trailing blanks do not count
      {"Big Red", "B** ***", " ig red\r", " ig red", false},        // a leading blank does
      {"Big Red", "B** ***", "ig rex\bd\r", "ig rex\b \bd", true},  // backspace
      {"Big Red", "B** ***", "ig redXYZW\r", "ig redXY", false},    // at most L + 1 characters
      {"Dr. Livingston", "D** **********", "r. Livingston\r", "r. Livingston", true},
      {"Dr. Livingston", "D** **********", "r.Livingston\r", "r.Livingston", false},
      {"X", "X", "\r", "", true},
      {"X", "X", "y\r", "y", false},
      {"a  b", "a **", " b\r", " b", false},
      {"a  b", "a **", "  b\r", "  b", true},
      {"ab\xe9", "a**", "b\xc9\r", "b\xc9", false},  // only a to z change case
      {"Sgt. Bubba Smith", "S*** ***** *****", "gt. bubba smith\r", "gt. bubba smith", true},
      // A leading blank gives an empty hint: every character is masked and the
      // blank has to be typed.
      {" abc", "***", " abc\r", " abc", true},
      {" abc", "***", "abc\r", "abc", false},
  };
  for (const auto& c : cases) {
    all_answers(c.answer);
    std::remove(dir.file("NOTE.7").c_str());
    start(std::string(c.typed) + " ");
    next_reward(1);
    ask_question();
    const std::string out = output();
    std::string hint(c.answer, 1);
    trim_line_end(hint);
    const std::string line = blanks(28) + "Answer: " + c.mask + "\r" + blanks(28) +
                             "Answer: " + hint + c.echoed + "\n\r";
    EXPECT_NE(out.find(line), std::string::npos) << c.answer << " / " << c.typed << "\n" << out;
    EXPECT_EQ(field(note_file(), kNoteCode1, 16).substr(0, 2), c.right ? "`;" : "`}")
        << c.answer << " / " << c.typed;
  }
}

// An answer file saved as UTF-8 is answered right from a code page 437
// terminal (the letter typed as its byte) and from a UTF-8 one (typed in
// UTF-8); its mask has one star a letter.
TEST_F(School, UnicodeAnswerIsAnsweredRightFromEitherTerminal) {
  struct Case {
    const char* name;
    std::string file;
    bool utf8_terminal;
    std::string typed, shown;  // keys after the hint; the answer line as the caller sees it
  } cases[] = {
      {"code page 437 terminal", "M\xC3\xBCller", false, "\x81LLER\r", "M\x81LLER"},
      {"UTF-8 terminal", "M\xC3\xBCller", true, "\xC3\xBCller\r", "M\xC3\xBCller"},
      {"BOM, code page 437 terminal", "\xEF\xBB\xBFM\xC3\xBCller", false, "\x81ller\r",
       "M\x81ller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte-order mark is only at the start of the file: every line is the answer.
    dir.write("ANSWER.DAT", c.file + "\r\n" + repeat25(c.file.substr(c.file.size() - 7)));
    std::remove(dir.file("NOTE.7").c_str());
    start(c.typed + " ");
    kit_control.utf8 = c.utf8_terminal;
    seed_where([] { return random_draw(5) == 1 && random_draw(25) == 1; });
    ask_question();
    const std::string out = output();
    EXPECT_NE(out.find("Answer: M*****\r" + blanks(28) + "Answer: " + c.shown + "\n\r"),
              std::string::npos)
        << out;
    EXPECT_EQ(field(note_file(), kNoteCode1, 16).substr(0, 2), "`;");
  }
}

// A byte-order mark is no part of the first question: it is shown without
// one, and its answer is answerable.
TEST_F(School, FirstQuestionOfAFileWithAByteOrderMarkIsAnswerable) {
  dir.write("QUESTION.DAT", "\xEF\xBB\xBFWho runs the junkyard\r\n");
  dir.write("ANSWER.DAT",
            "\xEF\xBB\xBF"
            "Big Red\r\n");
  start("ig red\r ");
  seed_where([] { return random_draw(5) == 1 && random_draw(25) == 1; });
  ask_question();
  const std::string out = output();
  EXPECT_NE(out.find(blanks(29) + "Who runs the junkyard?\n\r"), std::string::npos) << out;
  EXPECT_NE(out.find("Answer: B** ***\r"), std::string::npos) << out;
  EXPECT_EQ(field(note_file(), kNoteCode1, 16).substr(0, 2), "`;");
}

TEST_F(School, MaskColoursOverTheAnswerLine) {
  all_answers("Big Red");
  start("ig red\r ", TermMode::ansi);
  next_reward(1);
  ask_question();
  AttrState s;
  s.current = 11;  // the question's light cyan
  std::string want;
  encode_attribute(TermMode::ansi, s, 14, want);
  want += blanks(28) + "Answer: ";
  encode_attribute(TermMode::ansi, s, 15 + 16 * 6, want);
  want += "B** ***\r";
  encode_attribute(TermMode::ansi, s, 0, want);
  want += blanks(28);
  encode_attribute(TermMode::ansi, s, 14, want);
  want += "Answer: ";
  encode_attribute(TermMode::ansi, s, 15 + 16 * 6, want);
  want += "Big red\n\r";
  encode_attribute(TermMode::ansi, s, 0, want);
  want += "\x1b[K";
  encode_attribute(TermMode::ansi, s, 11, want);
  want += "\n\r";
  EXPECT_NE(output().find(want), std::string::npos) << output();
}

TEST_F(School, BlankAnswerLineTakesAnEmptyAnswer) {
  all_answers("   ");
  start("\r ");
  next_reward(5);
  ask_question();
  EXPECT_EQ(field(note_file(), kNoteCode1, 16), "`,1");
}

}  // namespace
