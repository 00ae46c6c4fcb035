// The text of the sysop's question files QUESTION.DAT and ANSWER.DAT as the
// door uses it: code page 437, one byte a character, for the masked line, the
// comparison with what the caller types and the screen. A file saved by a
// DOS editor is code page 437 already; one saved by a today's editor is often
// UTF-8, sometimes with a byte-order mark: each file is judged on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class QuestionEncoding { cp437, utf8 };

struct QuestionText {
  std::string text;  // code page 437, up to the first Ctrl-Z; no byte-order mark
  QuestionEncoding encoding = QuestionEncoding::cp437;
  bool had_bom = false;      // the file began with the UTF-8 byte-order mark
  std::size_t unmapped = 0;  // characters code page 437 has no form for ('?' now)
};

// The most of a question file that is looked at: far more than the 25 lines
// of at most 68 characters that the bank reads can take in any encoding.
inline constexpr std::size_t kQuestionFileBytes = 64 * 1024;

// True when the bytes are UTF-8 by its strict rules (no overlong forms, no
// surrogates, nothing past U+10FFFF). A sequence cut off by the end of the
// bytes counts as valid when `cut_at_end` is set (the bytes stop at a limit,
// not where the file ends).
bool is_valid_utf8(std::string_view bytes, bool cut_at_end = false);

// Takes a question file's bytes (`whole` false when they stop at
// kQuestionFileBytes before the file's end): a byte-order mark at the start
// is dropped; the text ends at its first Ctrl-Z, as a DOS text file does; a
// text that is valid UTF-8 is mapped to code page 437 (a character without a
// form there becomes '?'); any other text is code page 437 as it stands.
QuestionText decode_question_file(std::string_view bytes, bool whole = true);

// Reads the next line of the text from `pos` as a text-mode read of at most
// `max_chars` characters does: CR LF (or LF) becomes "\n", which the line
// keeps, a lone CR stays. Gives false at the end of the text.
bool next_question_line(std::string_view text, std::size_t& pos, std::string& out,
                        std::size_t max_chars);
