// Tests of the question files' encodings: which bytes are taken as UTF-8 and
// which as code page 437, the byte-order mark, and the line reads.
#include "door/question_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QuestionFile, EncodingIsJudgedPerFileAndMappedToCodePage437) {
  struct Case {
    const char* name;
    std::string bytes, text;
    QuestionEncoding encoding;
    bool bom;
    std::size_t unmapped;
    bool by_chance = false;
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
      // One letter that code page 437 has is enough: the others become '?'.
      {"no form in code page 437",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xF0\x9F\x90\x95",
       "?\xA2"
       "d? ?",
       QuestionEncoding::utf8, false, 3},
      // Today's editors' punctuation marks a file as UTF-8, though code page
      // 437 has no form for it.
      {"curly quotes and a dash", "Rustwag\xE2\x80\x99s school \xE2\x80\x93 where",
       "Rustwag?s school ? where", QuestionEncoding::utf8, false, 2},
      {"the euro sign", "5 \xE2\x82\xAC", "5 ?", QuestionEncoding::utf8, false, 1},
      // Code page 437 bytes that form valid UTF-8 by chance: a block before a
      // shade (DB B0, an Arabic digit), box corners (C9 BB, an IPA letter),
      // a Greek letter before two letters (E1 84 94, a Hangul letter).
      {"block and shade by chance", "Bar \xDB\xB0\r\n", "Bar \xDB\xB0\r\n", QuestionEncoding::cp437,
       false, 0, true},
      {"box corners by chance", "\xC9\xBB \xC8\xBC\r\n", "\xC9\xBB \xC8\xBC\r\n",
       QuestionEncoding::cp437, false, 0, true},
      {"a Greek letter and two more by chance",
       "Stra\xE1\x84\x94"
       "e",
       "Stra\xE1\x84\x94"
       "e",
       QuestionEncoding::cp437, false, 0, true},
      // With the byte-order mark the sysop's editor said UTF-8: it is taken so.
      {"the same with a BOM", "\xEF\xBB\xBF\xDB\xB0", "?", QuestionEncoding::utf8, true, 1},
      // Without one, a file of letters code page 437 lacks is read by its
      // bytes, as no UTF-8 reading would show one of them.
      {"Cyrillic only", "\xD0\x9F\xD1\x91\xD1\x81", "\xD0\x9F\xD1\x91\xD1\x81",
       QuestionEncoding::cp437, false, 0, true},
      {"overlong form", "\xC0\xAF", "\xC0\xAF", QuestionEncoding::cp437, false, 0},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80", QuestionEncoding::cp437, false, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", QuestionEncoding::cp437, false, 0},
      {"cut-off sequence at the end", "ab\xC3", "ab\xC3", QuestionEncoding::cp437, false, 0},
      // The text ends at a Ctrl-Z; what follows it decides nothing.
      {"Ctrl-Z", "\xC3\xBC\x1a\x81", "\x81", QuestionEncoding::utf8, false, 0},
      {"NULs after a Ctrl-Z", std::string("Spot\r\n\x1a\0\0\0", 10), "Spot\r\n",
       QuestionEncoding::utf8, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QuestionText t = decode_question_file(c.bytes);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.encoding, c.encoding);
    EXPECT_EQ(t.had_bom, c.bom);
    EXPECT_EQ(t.unmapped, c.unmapped);
    EXPECT_EQ(t.utf8_by_chance, c.by_chance);
    EXPECT_EQ(t.fault, QuestionFault::none);
  }
}

// UTF-16 in either byte order, with or without its byte-order mark, and
// NUL bytes in any other pattern give no text; the words name UTF-16.
TEST(QuestionFile, Utf16AndNulBytesAreRefusedWhole) {
  auto utf16 = [](std::string_view ascii, bool little, bool bom) {
    std::string out = bom ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (char c : ascii) {
      if (!little) out.push_back('\0');
      out.push_back(c);
      if (little) out.push_back('\0');
    }
    return out;
  };
  const std::string line = "Who is the owner of the Junkyard\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    QuestionFault fault;
    std::size_t first_nul;
  } cases[] = {
      {"little-endian with its BOM", utf16(line, true, true), QuestionFault::utf16_le, 0},
      {"little-endian without", utf16(line, true, false), QuestionFault::utf16_le, 1},
      {"big-endian with its BOM", utf16(line, false, true), QuestionFault::utf16_be, 0},
      {"big-endian without", utf16(line, false, false), QuestionFault::utf16_be, 0},
      // A UTF-16 BOM before letters whose bytes hold no NUL (Cyrillic).
      {"a BOM before no NUL", "\xFF\xFE\x1F\x04\x40\x04", QuestionFault::utf16_le, 0},
      {"one NUL in a line of text", line + std::string(1, '\0') + line, QuestionFault::nul_bytes,
       line.size()},
      {"a NUL after a UTF-8 BOM", "\xEF\xBB\xBF" + line + std::string("x\0", 2),
       QuestionFault::nul_bytes, 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QuestionText t = decode_question_file(c.bytes);
    EXPECT_EQ(t.fault, c.fault);
    EXPECT_EQ(t.text, "");
    EXPECT_FALSE(t.had_bom);
    if (c.fault == QuestionFault::nul_bytes) {
      EXPECT_EQ(t.first_nul, c.first_nul);
    }
    const std::string words = question_fault_text(t);
    EXPECT_NE(words.find("UTF-16"), std::string::npos) << words;
  }
  EXPECT_EQ(question_fault_text(decode_question_file(line)), "");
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
