// The question files' text in code page 437, whatever of the two encodings
// they were saved in; see question_file.h.
#include "door/question_file.h"

#include <cstdint>

#include "kit/encode.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The length of the UTF-8 sequence that starts with `lead` (0 for a byte no
// sequence starts with) and the smallest code point it may carry.
int sequence_length(uint8_t lead, uint32_t& code, uint32_t& least) {
  if (lead < 0x80) {
    code = lead;
    least = 0;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    code = lead & 0x1F;
    least = 0x80;
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    code = lead & 0x0F;
    least = 0x800;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    code = lead & 0x07;
    least = 0x10000;
    return 4;
  }
  return 0;
}

// Decodes the sequence at `at`: gives its length and sets `code`, or gives 0
// for an invalid one, or -1 for one that the end of the bytes cuts off.
int decode_one(std::string_view bytes, std::size_t at, uint32_t& code) {
  uint32_t least = 0;
  const int length = sequence_length(static_cast<uint8_t>(bytes[at]), code, least);
  if (length == 0) return 0;
  for (int i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return -1;
    const uint8_t b = static_cast<uint8_t>(bytes[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes, bool cut_at_end) {
  for (std::size_t at = 0; at < bytes.size();) {
    uint32_t code = 0;
    const int length = decode_one(bytes, at, code);
    if (length < 0) return cut_at_end;
    if (length == 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

QuestionText decode_question_file(std::string_view bytes, bool whole) {
  QuestionText out;
  if (bytes.substr(0, kBom.size()) == kBom) {
    out.had_bom = true;
    bytes.remove_prefix(kBom.size());
  }
  const std::size_t ctrl_z = bytes.find('\x1a');
  const bool cut = !whole && ctrl_z == std::string_view::npos;
  if (ctrl_z != std::string_view::npos) bytes = bytes.substr(0, ctrl_z);
  if (!is_valid_utf8(bytes, cut)) {
    out.text = std::string(bytes);
    return out;
  }
  out.encoding = QuestionEncoding::utf8;
  out.text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    uint32_t code = 0;
    const int length = decode_one(bytes, at, code);
    if (length <= 0) break;  // the cut-off sequence at the limit
    at += static_cast<std::size_t>(length);
    const int byte = unicode_to_cp437(code);
    if (byte < 0) ++out.unmapped;
    out.text.push_back(static_cast<char>(byte < 0 ? '?' : byte));
  }
  return out;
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
