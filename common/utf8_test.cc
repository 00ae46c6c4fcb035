/*
 * Feeds short byte strings to judge_file_text and drop_utf8_bom and compares the verdicts, with
 * each table case described in words for the failure message.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JudgeFileText, Utf8OrTheCodePageByTheWholeFile) {
  struct Case {
    const char* what;
    // Some literals are split after a hex escape, because a d or e right behind it would be read
    // as a further hex digit.
    std::string bytes;
    FileTextForm form;
  } cases[] = {
      {"plain ASCII", "BBSDir C:\\BBS\\\r\n", FileTextForm::utf8},
      {"UTF-8 as Notepad saves it",
       "BBSDir C:\\n\xC3\xB6"
       "de2\\\r\n",
       FileTextForm::utf8},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBF"
       "BBSDir n\xC3\xB6"
       "de2",
       FileTextForm::utf8},
      {"code page 1252",
       "BBSDir C:\\n\xF6"
       "de2\\\r\n",
       FileTextForm::code_page},
      {"code page 437", "City Z\x81rich\r\n", FileTextForm::code_page},
      {"a mark before bytes that are no UTF-8",
       "\xEF\xBB\xBF"
       "n\xF6"
       "de2",
       FileTextForm::code_page},
      {"an overlong form", "a\xC0\xAF", FileTextForm::code_page},
      {"a surrogate", "\xED\xA0\x80", FileTextForm::code_page},
      {"past U+10FFFF", "\xF4\x90\x80\x80", FileTextForm::code_page},
      {"cut off at the end of the file", "n\xC3", FileTextForm::code_page},
      {"empty", "", FileTextForm::utf8},
  };
  // cut_at_end is left at false here, so the lone lead byte in "n\xC3" counts as broken UTF-8 and
  // gives code_page.
  for (const Case& c : cases) EXPECT_EQ(judge_file_text(c.bytes), c.form) << c.what;
  // Bytes that stop at a read limit may cut the last sequence.
  EXPECT_EQ(judge_file_text("n\xC3", true), FileTextForm::utf8);
}

TEST(DropUtf8Bom, OnlyALeadingMark) {
  std::string_view text = "\xEF\xBB\xBFNode 2";
  EXPECT_TRUE(drop_utf8_bom(text));
  EXPECT_EQ(text, "Node 2");
  // The first call moved the view past the mark, so a second call finds none.
  EXPECT_FALSE(drop_utf8_bom(text));
  std::string_view inner = "Node \xEF\xBB\xBF";
  EXPECT_FALSE(drop_utf8_bom(inner));
  EXPECT_EQ(inner, "Node \xEF\xBB\xBF");
}

}  // namespace
