// Tests of the question bank: the built-in 25, and the sysop's files with their
// fall-backs, line ends, Ctrl-Z, blank and overlong lines.
#include "door/bank.h"

#include <set>

#include "tests/support/door_fixture.h"

namespace {

class Bank : public DoorTest {};

// Without the sysop's files every entry is the built-in one, and each fits
// what the school does with it: a question that gets exactly one mark, short
// enough to centre on one line; a distinct question for each number; an
// answer that fits the masked line and shows a letter, not a blank, as its
// hint. Numbers outside 1 to 25 have no entry.
TEST_F(Bank, BuiltInEntriesFitTheTest) {
  std::set<std::string> questions;
  for (int16_t n = 1; n <= kBankSize; ++n) {
    SCOPED_TRACE(n);
    const std::string q = bank_entry(n, 0), a = bank_entry(n, 1);
    EXPECT_EQ(q, builtin_question(n) + "?");
    EXPECT_EQ(a, builtin_answer(n));
    EXPECT_NE(builtin_question(n).back(), '?');
    EXPECT_LE(q.size(), 70u);
    EXPECT_FALSE(a.empty());
    EXPECT_LE(a.size(), 68u);
    EXPECT_NE(a.front(), ' ');
    EXPECT_EQ(a, std::string(a.c_str()));  // no NUL inside
    questions.insert(q);
  }
  EXPECT_EQ(questions.size(), static_cast<std::size_t>(kBankSize));
  for (int16_t n : {0, -1, 26}) {
    EXPECT_EQ(builtin_question(n), "") << n;
    EXPECT_EQ(builtin_answer(n), "") << n;
  }
}

TEST_F(Bank, AnswerTwentyFiveFollowsInfoLineThree) {
  for (auto [flag, answer] :
       {std::pair{"0", "FeeFee"}, {"2", "Lucky"}, {"-1", "Lucky"}, {"abc", "FeeFee"}}) {
    info.flag = flag;
    write_info();
    EXPECT_EQ(builtin_answer(25), answer) << flag;
    EXPECT_EQ(bank_entry(25, 1), answer) << flag;
  }
  door.host_dir = dir.path() + "nowhere/";  // unreadable info file: line 3 counts as 0
  EXPECT_EQ(builtin_answer(25), "FeeFee");
}

TEST_F(Bank, QuestionFileOfTenLinesAndNoAnswerFile) {
  std::string q;
  for (int i = 1; i <= 10; ++i) q += "Sysop question " + std::to_string(i) + "\r\n";
  dir.write("QUESTION.DAT", q);
  for (int16_t n = 1; n <= 25; ++n) {
    const std::string want =
        n <= 10 ? "Sysop question " + std::to_string(n) + "?" : builtin_question(n) + "?";
    EXPECT_EQ(bank_entry(n, 0), want) << n;
    EXPECT_EQ(bank_entry(n, 1), builtin_answer(n)) << n;
  }
}

TEST_F(Bank, LineEndsBlanksAndFallBacks) {
  // Lines: 1 LF only, 2 CR LF with blanks round it, 3 empty (falls back),
  // 4 blanks only (an empty answer), 5 leading blanks, 6 empty CR LF, 7 no line end.
  dir.write("ANSWER.DAT", "Spot\n  Fido  \r\n\n   \n  Lead\r\n\r\nLast");
  EXPECT_EQ(bank_entry(1, 1), "Spot");
  EXPECT_EQ(bank_entry(2, 1), "  Fido");
  EXPECT_EQ(bank_entry(3, 1), "Big Red");
  EXPECT_EQ(bank_entry(4, 1), "");
  EXPECT_EQ(bank_entry(5, 1), "  Lead");
  EXPECT_EQ(bank_entry(6, 1), builtin_answer(6));
  EXPECT_EQ(bank_entry(7, 1), "Last");  // a last line without its line end still counts
  EXPECT_EQ(bank_entry(8, 1), builtin_answer(8));
}

TEST_F(Bank, BlankQuestionLineIsJustAQuestionMark) {
  dir.write("QUESTION.DAT", "   \r\nAlready asked?\r\n");
  EXPECT_EQ(bank_entry(1, 0), "?");
  EXPECT_EQ(bank_entry(2, 0), "Already asked??");
}

TEST_F(Bank, CtrlZEndsTheFile) {
  dir.write("ANSWER.DAT",
            "One\r\nTwo\r\n\x1a"
            "Three\r\n");
  EXPECT_EQ(bank_entry(2, 1), "Two");
  EXPECT_EQ(bank_entry(3, 1), "Big Red");
  dir.write("ANSWER.DAT", "One\r\nTwo\x1a");
  EXPECT_EQ(bank_entry(2, 1), "Two");
}

TEST_F(Bank, LongLinesSplitIntoReadsOfSixtyNine) {
  const std::string a68(68, 'a'), b69(69, 'b'), c100(100, 'c');
  dir.write("ANSWER.DAT", a68 + "\r\n" + b69 + "\r\n" + c100 + "\r\nAfter\r\n");
  EXPECT_EQ(bank_entry(1, 1), a68);
  EXPECT_EQ(bank_entry(2, 1), b69);
  EXPECT_EQ(bank_entry(3, 1), builtin_answer(3));  // the line end of the 69 alone
  EXPECT_EQ(bank_entry(4, 1), std::string(69, 'c'));
  EXPECT_EQ(bank_entry(5, 1), std::string(31, 'c'));
  EXPECT_EQ(bank_entry(6, 1), "After");
}

TEST_F(Bank, LinesAfterTheTwentyFifthAreNeverRead) {
  std::string a;
  for (int i = 1; i <= 30; ++i) a += "A" + std::to_string(i) + "\n";
  dir.write("ANSWER.DAT", a);
  EXPECT_EQ(bank_entry(25, 1), "A25");
}

// A file saved as UTF-8 (with or without a byte-order mark) gives its entries
// in code page 437, one byte a character; a code page 437 file stays as it is.
TEST_F(Bank, UnicodeFilesGiveCodePage437Entries) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "M\xC3\xBCller\r\nCaf\xC3\xA9\r\n"},
      {"UTF-8 with a BOM", "\xEF\xBB\xBFM\xC3\xBCller\r\nCaf\xC3\xA9\r\n"},
      {"code page 437", "M\x81ller\r\nCaf\x82\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("ANSWER.DAT", c.bytes);
    dir.write("QUESTION.DAT", c.bytes);
    EXPECT_EQ(bank_entry(1, 1), "M\x81ller");
    EXPECT_EQ(bank_entry(2, 1), "Caf\x82");
    EXPECT_EQ(bank_entry(1, 0), "M\x81ller?");
    EXPECT_EQ(bank_entry(3, 1), builtin_answer(3));
  }
}

// The line limit counts characters: 68 two-byte letters are one line.
TEST_F(Bank, LineLimitCountsCharactersNotBytes) {
  std::string u68, c68(68, '\x81');
  for (int i = 0; i < 68; ++i) u68 += "\xC3\xBC";
  dir.write("ANSWER.DAT", u68 + "\r\nNext\r\n");
  EXPECT_EQ(bank_entry(1, 1), c68);
  EXPECT_EQ(bank_entry(2, 1), "Next");
}

// Each file is judged on its own: a UTF-8 question file beside a code page
// 437 answer file.
TEST_F(Bank, EachFileHasItsOwnEncoding) {
  dir.write("QUESTION.DAT", "Gr\xC3\xBC\xC3\x9F Gott\r\n");
  dir.write("ANSWER.DAT", "Gr\x81n\r\n");
  EXPECT_EQ(bank_entry(1, 0), "Gr\x81\xE1 Gott?");
  EXPECT_EQ(bank_entry(1, 1), "Gr\x81n");
}

// A file of UTF-16 or with NUL bytes gives no entry of its own: no NUL ever
// reaches the caller, every entry of that file is the built-in one, and the
// other file is read as ever.
TEST_F(Bank, Utf16AndNulFilesGiveTheBuiltInEntries) {
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("Spot\r\nFido\r\n")) utf16 += std::string(1, c) + '\0';
  const std::string with_nul = "Spot\r\nFi" + std::string(1, '\0') + "do\r\n";
  for (const std::string& bytes : {utf16, utf16.substr(2), with_nul}) {
    dir.write("ANSWER.DAT", bytes);
    dir.write("QUESTION.DAT", "Who fetches\r\n");
    for (int16_t n : {1, 2, 3}) {
      EXPECT_EQ(bank_entry(n, 1), builtin_answer(n)) << n;
      EXPECT_EQ(bank_entry(n, 1).find('\0'), std::string::npos);
    }
    EXPECT_EQ(bank_entry(1, 0), "Who fetches?");
  }
}

// Code page 437 bytes that happen to be valid UTF-8 reach the caller as they
// stand; the same bytes after a byte-order mark are the sysop's UTF-8.
TEST_F(Bank, CodePage437ThatIsUtf8ByChanceStaysAsItIs) {
  dir.write("ANSWER.DAT", "\xDB\xB0\xDB\xB1\r\nM\x81ller\r\n");
  EXPECT_EQ(bank_entry(1, 1), "\xDB\xB0\xDB\xB1");
  dir.write("ANSWER.DAT", "\xEF\xBB\xBF\xDB\xB0\xDB\xB1\r\n");
  EXPECT_EQ(bank_entry(1, 1), "??");
}

TEST_F(Bank, FilesAreReadAfreshEachCall) {
  dir.write("ANSWER.DAT", "First\n");
  EXPECT_EQ(bank_entry(1, 1), "First");
  dir.write("ANSWER.DAT", "Second\n");
  EXPECT_EQ(bank_entry(1, 1), "Second");
}

}  // namespace
