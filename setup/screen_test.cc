// Tests of the console operations: the field editor key by key, the yes/no
// question and the separator line.
#include "setup/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/setup_fixture.h"

namespace {

// Follows the bytes on one screen row as a console shows them: a character
// lands under the cursor and moves it right, a backspace moves it left.
struct Row {
  // Cells grow on demand and are never removed; a backspace erases nothing, so a character
  // vanishes from the row only when another, such as an underscore, is printed over it.
  std::string cells;
  std::size_t cursor = 0;
  void feed(std::string_view bytes) {
    for (char b : bytes) {
      // The cursor stops at column 0, so surplus backspaces are dropped here; only the
      // byte-for-byte comparison with the printed text would notice them.
      if (b == '\b') {
        if (cursor > 0) --cursor;
        continue;
      }
      // Writing past the end fills any gap with blanks, which keeps the index in the next line
      // valid.
      if (cursor >= cells.size()) cells.resize(cursor + 1, ' ');
      cells[cursor++] = b;
    }
  }
};

struct EditCase {
  const char* name;
  // Both the number of underscores drawn and the most characters the field takes: with 3, the keys
  // abcd leave abc.
  int16_t length;
  const char* keys;    // see script() in setup_fixture.h
  std::string text;    // the text edited
  std::size_t cursor;  // the cursor's column when Enter came
  const char*
      printed;  // the bytes printed after the empty field was drawn; nullptr: not fixed here
};

class EditField : public SetupTest {};

// Each case checks the edit from two sides: the exact bytes, where the case fixes them, and the
// row those bytes leave on a console. The second check also covers the case whose bytes are left
// open.
TEST_F(EditField, KeySequences) {
  // In "backspace in the middle", two lefts put the cursor on column 2 of abcd; the backspace
  // steps to column 1, prints cd and an underscore over the old tail, and goes back three columns
  // to 1. In "esc with the cursor inside", the c under the cursor is overwritten first, which
  // brings the cursor to column 3, and then three columns are rubbed out backwards.
  const std::vector<EditCase> cases = {
      {"enter at once", 10, "\r", "", 0, ""},
      {"typing", 10, "abc\r", "abc", 3, "abc"},
      {"insert in the middle", 10, "ac~Lb\r", "abc", 2, "ac\bbc\b"},
      {"overwrite after Ins", 10, "abc~H~IX\r", "Xbc", 1, "abc\b\b\bX"},
      {"overwrite at the end adds", 10, "ab~Ic\r", "abc", 3, "abc"},
      {"Ins twice is insert again", 10, "ac~L~I~Ib\r", "abc", 2, "ac\bbc\b"},
      {"backspace at the end", 10, "abc\b\r", "ab", 2, "abc\b_\b"},
      {"backspace in the middle", 10, "abcd~L~L\b\r", "acd", 1, "abcd\b\b\bcd_\b\b\b"},
      {"backspace on column 0", 10, "ab~H\b\r", "ab", 0, "ab\b\b"},
      {"esc with the cursor inside", 10, "abc~L\x1b\r", "", 0, "abc\b_\b_\b\b_\b\b_\b"},
      {"esc on an empty field", 10, "\x1b\r", "", 0, ""},
      {"esc then typing", 10, "ab\x1bz\r", "z", 1, "ab\b_\b\b_\bz"},
      {"del under the cursor", 10, "abc~H~D\r", "bc", 0, "abc\b\b\bbc_\b\b\b"},
      {"del at the end", 10, "abc~D\r", "abc", 3, "abc"},
      {"home then end", 10, "abc~H~E\r", "abc", 3, "abc\b\b\babc"},
      {"end from the middle", 10, "abc~L~L~E\r", "abc", 3, "abc\b\bbc"},
      {"left on column 0", 10, "~L~Lx\r", "x", 1, "x"},
      {"right reprints", 10, "ab~H~R\r", "ab", 1, "ab\b\ba"},
      {"right at the end", 10, "ab~R\r", "ab", 2, "ab"},
      {"ctrl-left to the blank", 10, "abc def~l\r", "abc def", 3, "abc def\b\b\b\b"},
      {"ctrl-left twice to column 0", 10, "abc def~l~l\r", "abc def", 0, "abc def\b\b\b\b\b\b\b"},
      {"ctrl-right to the blank", 10, "abc def~H~r\r", "abc def", 3, "abc def\b\b\b\b\b\b\babc"},
      {"ctrl-right twice to the end", 10, "abc def~H~r~r\r", "abc def", 7,
       "abc def\b\b\b\b\b\b\babc def"},
      {"ctrl-left over blanks", 10, "ab  cd~l~l\r", "ab  cd", 0, nullptr},
      {"ctrl-home in the middle", 10, "abcdef~L~L~h\r", "ef", 0,
       "abcdef\b\b\bef_\b\b\b\bef_\b\b\b\bef_\b\b\b\bef_\b\b\b"},
      {"ctrl-home at the end", 10, "abc~h\r", "", 0, "abc\b_\b\b_\b\b_\b"},
      {"ctrl-home on column 0", 10, "abc~H~h\r", "abc", 0, "abc\b\b\b"},
      {"ctrl-end in the middle", 10, "abcdef~L~L~L~L~e\r", "ab", 2, "abcdef\b\b\b\b____\b\b\b\b"},
      {"ctrl-end at the end", 10, "abc~e\r", "abc", 3, "abc"},
      {"full field ignores more", 3, "abcd\r", "abc", 3, "abc"},
      {"full field ignores an insert", 3, "abc~Hx\r", "abc", 0, "abc\b\b\b"},
      {"full field takes an overwrite", 3, "abc~H~Ix\r", "xbc", 1, "abc\b\b\bx"},
      {"length 1 takes one digit", 1, "7\r", "7", 1, "7"},
      {"length 1 ignores a second", 1, "78\r", "7", 1, "7"},
      {"length 1 insert on the character", 1, "7~L8\r", "7", 0, "7\b"},
      {"length 1 overwrite on the character", 1, "7~L~I8\r", "8", 1, "7\b8"},
      {"control characters are text", 10, "a\x01\r", "a\x01", 2, "a\x01"},
      {"letters of scan codes are text", 10, "GKMORSstuw\r", "GKMORSstuw", 10, "GKMORSstuw"},
      {"unknown extended key ignored", 10, "a~Ub\r", "ab", 2, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh console per case, so that neither output nor unread keys carry over from the one
    // before.
    con = FakeConsole{};
    keys(c.keys);
    // The old content must not show up in the result: the editor starts from an empty field,
    // whatever the string held.
    std::string dest = "old";
    const int16_t n = edit_field(dest, c.length);
    // The stored text ends in a newline that the returned count leaves out: abc is stored as four
    // characters and counted as 3.
    EXPECT_EQ(dest, c.text + "\n");
    EXPECT_EQ(n, static_cast<int16_t>(c.text.size()));
    // For length 3 this is three underscores and three backspaces, which leave the cursor on
    // column 0 of the empty field.
    const std::string blank_field = std::string(static_cast<std::size_t>(c.length), '_') +
                                    std::string(static_cast<std::size_t>(c.length), '\b');
    // An assertion that stops the test, because the later substr needs at least this many bytes of
    // output.
    ASSERT_EQ(con.out.substr(0, blank_field.size()), blank_field);
    if (c.printed) {
      EXPECT_EQ(con.out.substr(blank_field.size()), c.printed);
    }
    // What the screen row shows: the text, then an underscore in every free column.
    Row row;
    row.feed(con.out);
    // The subtraction is unsigned, so a case's text must not be longer than its length. With
    // length 10, acd is followed by seven underscores.
    std::string shown =
        c.text + std::string(static_cast<std::size_t>(c.length) - c.text.size(), '_');
    EXPECT_EQ(row.cells, shown);
    EXPECT_EQ(row.cursor, c.cursor);
    // Ignored keys must be read as well, and Enter must be the last key taken.
    EXPECT_TRUE(con.keys.empty());
    EXPECT_FALSE(run_state.input_ended);
  }
}

// The script has no Enter, so only the end of the keys can finish the edit; the test fixes the
// flag and not what the string then holds.
TEST_F(EditField, EndOfInputStopsEditing) {
  keys("ab");
  std::string dest;
  edit_field(dest, 5);
  EXPECT_TRUE(run_state.input_ended);
}

class YesNo : public SetupTest {};

// The prompt is printed once and again after every key that is no answer: xq7N has three such keys
// and so shows four prompts.
TEST_F(YesNo, AnswersAndRepeatsThePrompt) {
  struct Case {
    const char* keys;
    bool answer;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"y", true, "P? Yes\n"},      {"Y", true, "P? Yes\n"}, {"\r", true, "P? Yes\n"},
      {"\n", true, "P? Yes\n"},     {"n", false, "P? No\n"}, {"xq7N", false, "P? P? P? P? No\n"},
      {"~Hy", true, "P? P? Yes\n"},  // an extended key is one other key, its scan code too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    con = FakeConsole{};
    keys(c.keys);
    EXPECT_EQ(ask_yes_no("P? "), c.answer);
    EXPECT_EQ(con.out, c.out);
    // One key is the whole answer; no Enter is waited for after it.
    EXPECT_TRUE(con.keys.empty());
  }
}

// The result is the same as for N, but no "No" is printed, so a caller must look at input_ended to
// tell the two apart.
TEST_F(YesNo, EndOfInputIsNoAnswer) {
  keys("x");
  EXPECT_FALSE(ask_yes_no("P? "));
  EXPECT_TRUE(run_state.input_ended);
  EXPECT_EQ(con.out, "P? P? ");
}

TEST_F(YesNo, SeparatorIsFollowedByAnEmptyLine) {
  print_separator();
  std::string groups;
  // The first group has no colon: 3 characters and 18 times 4 make 75.
  for (int i = 0; i < 19; ++i) groups += i ? ":---" : "---";
  ASSERT_EQ(groups.size(), 75u);
  // The first newline ends the separator, the second makes the empty line.
  EXPECT_EQ(con.out, groups + "\n\n");
}

}  // namespace
