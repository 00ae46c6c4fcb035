// Tests of the question files' encodings: which bytes are taken as UTF-8 and
// which as code page 437, the byte-order mark, and the line reads.
#include "door/question_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds literal byte strings to the decoder and the line reader and checks the code page 437 text
// that comes out. A table covers whole files, and two further tests cover bytes that stop at a
// limit and lines read under a character cap. Plain ASCII is reported as UTF-8, since each of its
// bytes is a valid one-byte sequence.
TEST(QuestionFile, EncodingIsJudgedPerFileAndMappedToCodePage437) {
  struct Case {
    const char* name;
    std::string bytes, text;
    QuestionEncoding encoding;
    bool bom;
    std::size_t unmapped;
  } cases[] = {
      {"plain ASCII", "Big Red\r\n", "Big Red\r\n", QuestionEncoding::utf8, false, 0},
      {"UTF-8 letters", "M\xC3\xBCller \xC3\x9F\xE2\x96\x91\r\n", "M\x81ller \xE1\xB0\r\n",
       QuestionEncoding::utf8, false, 0},
      {"UTF-8 with a BOM", "\xEF\xBB\xBFM\xC3\xBCller\r\n", "M\x81ller\r\n", QuestionEncoding::utf8,
       true, 0},
      {"a BOM alone", "\xEF\xBB\xBF", "", QuestionEncoding::utf8, true, 0},
      {"code page 437 stays", "M\x81ller\r\n", "M\x81ller\r\n", QuestionEncoding::cp437, false, 0},
      // A file that is UTF-8 nowhere but in one place is code page 437 throughout.
      {"mixed", "M\xC3\xBCller \x81\r\n", "M\xC3\xBCller \x81\r\n", QuestionEncoding::cp437, false,
       0},
      {"a BOM before code page 437", "\xEF\xBB\xBF\x81\r\n", "\x81\r\n", QuestionEncoding::cp437,
       true, 0},
      {"no form in code page 437",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xF0\x9F\x90\x95",
       "?\xA2"
       "d? ?",
       QuestionEncoding::utf8, false, 3},
      {"overlong form", "\xC0\xAF", "\xC0\xAF", QuestionEncoding::cp437, false, 0},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80", QuestionEncoding::cp437, false, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", QuestionEncoding::cp437, false, 0},
      {"cut-off sequence at the end", "ab\xC3", "ab\xC3", QuestionEncoding::cp437, false, 0},
      // The text ends at a Ctrl-Z; what follows it decides nothing.
      {"Ctrl-Z", "\xC3\xBC\x1a\x81", "\x81", QuestionEncoding::utf8, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `whole` is left at true, so a lead byte with nothing after it is invalid and "ab\xC3" stays
    // code page 437.
    const QuestionText t = decode_question_file(c.bytes);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.encoding, c.encoding);
    EXPECT_EQ(t.had_bom, c.bom);
    // Counts characters, not bytes: the row with no forms has 12 bytes but 6 characters, 3 of
    // which become '?'.
    EXPECT_EQ(t.unmapped, c.unmapped);
  }
}

TEST(QuestionFile, BytesCutAtTheLimitMayEndInsideACharacter) {
  // The last byte opens a two-byte character. As a cut it is accepted and dropped, so the text
  // ends at the second "M"; as a whole file it makes everything code page 437.
  const std::string bytes = "M\xC3\xBCller\r\nM\xC3";
  EXPECT_EQ(decode_question_file(bytes, false).encoding, QuestionEncoding::utf8);
  EXPECT_EQ(decode_question_file(bytes, false).text, "M\x81ller\r\nM");
  EXPECT_EQ(decode_question_file(bytes, true).encoding, QuestionEncoding::cp437);
}

TEST(QuestionFile, LinesAreReadAsATextModeReadReadsThem) {
  const std::string text = "one\r\ntwo\nthree\rx\r\n" + std::string(5, 'z') + "\r";
  std::size_t pos = 0;
  std::string line;
  std::vector<std::string> lines;
  while (next_question_line(text, pos, line, 4)) lines.push_back(line);
  // CR LF counts as one character, so "one\n" just fits the cap of 4, while "three" is split. The
  // final CR has no LF after it and stays.
  const std::vector<std::string> want = {"one\n", "two\n", "thre", "e\rx\n", "zzzz", "z\r"};
  EXPECT_EQ(lines, want);
  // The assignment resets `pos` and still binds to the reference, so the false comes from the
  // empty text and not from a leftover position.
  EXPECT_FALSE(next_question_line("", pos = 0, line, 69));
}

}  // namespace
