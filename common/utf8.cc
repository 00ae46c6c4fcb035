// The UTF-8 judgement of the sysop's and the BBS's text files; see utf8.h.
#include "common/utf8.h"

namespace {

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

}  // namespace

int utf8_decode_one(std::string_view bytes, std::size_t at, uint32_t& code) {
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

bool is_valid_utf8(std::string_view bytes, bool cut_at_end) {
  for (std::size_t at = 0; at < bytes.size();) {
    uint32_t code = 0;
    const int length = utf8_decode_one(bytes, at, code);
    if (length < 0) return cut_at_end;
    if (length == 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

bool drop_utf8_bom(std::string_view& text) {
  if (text.substr(0, kUtf8Bom.size()) != kUtf8Bom) return false;
  text.remove_prefix(kUtf8Bom.size());
  return true;
}

FileTextForm judge_file_text(std::string_view bytes, bool cut_at_end) {
  drop_utf8_bom(bytes);
  return is_valid_utf8(bytes, cut_at_end) ? FileTextForm::utf8 : FileTextForm::code_page;
}
