// The text of the sysop's question files QUESTION.DAT and ANSWER.DAT as the
// door uses it: code page 437, one byte a character, for the masked line, the
// comparison with what the caller types and the screen. A file saved by a
// DOS editor is code page 437 already; one saved by a today's editor is often
// UTF-8, sometimes with a byte-order mark: each file is judged on its own.
// A file saved as UTF-16 (old Notepad's "Unicode"), or any other holding NUL
// bytes, is no text the door can show: it is refused whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.h"  // judge_file_text, which every such file is judged by

enum class QuestionEncoding { cp437, utf8 };

// Why a file's bytes give no text at all; the door then takes every entry of
// that file from the built-in bank.
enum class QuestionFault {
  none,
  utf16_le,   // UTF-16, little-endian (Notepad's "Unicode"): by its byte-order mark or its NULs
  utf16_be,   // UTF-16, big-endian (Notepad's "Unicode big endian")
  nul_bytes,  // NUL bytes in no pattern of UTF-16: no text file
};

struct QuestionText {
  std::string text;  // code page 437, up to the first Ctrl-Z; no byte-order mark
  QuestionEncoding encoding = QuestionEncoding::cp437;
  bool had_bom = false;                       // the file began with the UTF-8 byte-order mark
  std::size_t unmapped = 0;                   // characters code page 437 has no form for ('?' now)
  QuestionFault fault = QuestionFault::none;  // when set, `text` is empty
  std::size_t first_nul = 0;                  // with a fault by NULs: the offset of the first
  // Valid UTF-8 by its bytes, yet read as code page 437: not one character of
  // its UTF-8 reading beyond ASCII is one that text for this door is written
  // in (see decode_question_file), so its bytes are taken as they stand.
  bool utf8_by_chance = false;
};

// The most of a question file that is looked at: far more than the 25 lines
// of at most 68 characters that the bank reads can take in any encoding.
inline constexpr std::size_t kQuestionFileBytes = 64 * 1024;

// Takes a question file's bytes (`whole` false when they stop at
// kQuestionFileBytes before the file's end):
// - a UTF-16 byte-order mark, or NUL bytes before the text's end, give a
//   fault and no text;
// - a UTF-8 byte-order mark at the start is dropped; the text ends at its
//   first Ctrl-Z, as a DOS text file does;
// - a text that is valid UTF-8 is read as UTF-8 and mapped to code page 437
//   (a character without a form there becomes '?') when it begins with the
//   byte-order mark, holds nothing beyond ASCII, or holds at least one
//   character beyond ASCII that code page 437 has or that is common
//   punctuation (curly quotes, dashes, the euro sign); a text whose every
//   character beyond ASCII would be none of those is code page 437 bytes that
//   form UTF-8 by chance (a block before a shade, bytes DB B0, would be
//   an Arabic digit), and is read as code page 437;
// - any other text is code page 437 as it stands.
QuestionText decode_question_file(std::string_view bytes, bool whole = true);

// What is wrong with a file that has a fault, in words for the sysop, and
// what to do: "is saved as UTF-16 (little-endian, Notepad's \"Unicode\")"...
std::string question_fault_text(const QuestionText& t);
// How to save a question file so that the door can read it. Notepad's
// "ANSI" is the Windows code page, which matches code page 437 in plain
// ASCII only.
inline constexpr const char* kQuestionFileSaveAdvice =
    "open it in Notepad and use \"Save as\" with the encoding \"UTF-8\" (or \"ANSI\" for a "
    "file of plain ASCII letters only); in another editor, save it as UTF-8 or code page 437 "
    "text";

// Reads the next line of the text from `pos` as a text-mode read of at most
// `max_chars` characters does: CR LF (or LF) becomes "\n", which the line
// keeps, a lone CR stays. Gives false at the end of the text.
bool next_question_line(std::string_view text, std::size_t& pos, std::string& out,
                        std::size_t max_chars);
