// The question files' text in code page 437, whatever of the two encodings
// they were saved in, and the files that are no text; see question_file.h.
#include "door/question_file.h"

#include <cstdint>

#include "common/utf8.h"
#include "kit/encode.h"

namespace {

constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
constexpr std::string_view kBomUtf16Be = "\xFE\xFF";

}  // namespace

namespace {

// A character that text written for this door is made of: one that code page
// 437 shows, or the punctuation that today's editors put in for the sysop
// (curly quotes, dashes, the ellipsis; the euro sign). Code page 437 bytes
// that form UTF-8 by chance give other characters: a box piece or a block
// before a letter or a shade gives Latin letters with hooks and strokes, IPA,
// Hebrew, Arabic and the like; a Greek letter before two letters gives CJK.
bool written_for_the_door(uint32_t code) {
  return unicode_to_cp437(code) >= 0 || (code >= 0x2010 && code <= 0x205E) || code == 0x20AC;
}

// The fault of bytes holding NULs: UTF-16 when the NULs fall, nearly all, on
// one side of the byte pairs and make up a good part of them (the high bytes
// of plain ASCII letters); otherwise no text file at all.
QuestionFault nul_fault(std::string_view bytes) {
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0') ++(i % 2 == 0 ? even : odd);
  const std::size_t pairs = bytes.size() / 2;
  if (odd * 4 >= pairs && even * 8 <= odd) return QuestionFault::utf16_le;
  if (even * 4 >= pairs && odd * 8 <= even) return QuestionFault::utf16_be;
  return QuestionFault::nul_bytes;
}

}  // namespace

QuestionText decode_question_file(std::string_view bytes, bool whole) {
  QuestionText out;
  if (bytes.substr(0, 2) == kBomUtf16Le || bytes.substr(0, 2) == kBomUtf16Be) {
    out.fault = bytes[0] == '\xFF' ? QuestionFault::utf16_le : QuestionFault::utf16_be;
    return out;
  }
  out.had_bom = drop_utf8_bom(bytes);
  const std::size_t ctrl_z = bytes.find('\x1a');
  const bool cut = !whole && ctrl_z == std::string_view::npos;
  if (ctrl_z != std::string_view::npos) bytes = bytes.substr(0, ctrl_z);
  // What follows a Ctrl-Z (DOS editors pad with NULs there) decides nothing.
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) {
    out.fault = nul_fault(bytes);
    out.first_nul = nul + (out.had_bom ? kUtf8Bom.size() : 0);
    out.had_bom = false;
    return out;
  }
  if (judge_file_text(bytes, cut) == FileTextForm::code_page) {
    out.text = std::string(bytes);
    return out;
  }
  std::string mapped;
  mapped.reserve(bytes.size());
  std::size_t beyond_ascii = 0, written = 0, unmapped = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    uint32_t code = 0;
    const int length = utf8_decode_one(bytes, at, code);
    if (length <= 0) break;  // the cut-off sequence at the limit
    at += static_cast<std::size_t>(length);
    const int byte = unicode_to_cp437(code);
    if (code >= 0x80) {
      ++beyond_ascii;
      if (written_for_the_door(code)) ++written;
    }
    if (byte < 0) ++unmapped;
    mapped.push_back(static_cast<char>(byte < 0 ? '?' : byte));
  }
  if (!out.had_bom && beyond_ascii > 0 && written == 0) {
    out.utf8_by_chance = true;
    out.text = std::string(bytes);
    return out;
  }
  out.encoding = QuestionEncoding::utf8;
  out.unmapped = unmapped;
  out.text = std::move(mapped);
  return out;
}

std::string question_fault_text(const QuestionText& t) {
  switch (t.fault) {
    case QuestionFault::utf16_le:
      return "is saved as UTF-16 (little-endian: Notepad's \"Unicode\"), which the door cannot "
             "read";
    case QuestionFault::utf16_be:
      return "is saved as UTF-16 (big-endian: Notepad's \"Unicode big endian\"), which the door "
             "cannot read";
    case QuestionFault::nul_bytes:
      return "holds NUL bytes (the first at byte " + std::to_string(t.first_nul) +
             "), which no text file has: it is no text, or text saved as UTF-16";
    case QuestionFault::none:
      break;
  }
  return "";
}

bool next_question_line(std::string_view text, std::size_t& pos, std::string& out,
                        std::size_t max_chars) {
  if (pos >= text.size() || max_chars == 0) return false;
  std::string line;
  while (line.size() < max_chars && pos < text.size()) {
    char c = text[pos++];
    if (c == '\r' && pos < text.size() && text[pos] == '\n') {
      c = '\n';
      ++pos;
    }
    line.push_back(c);
    if (c == '\n') break;
  }
  out = std::move(line);
  return true;
}
