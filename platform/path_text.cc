// The conversions between UTF-8 and UTF-16 that every system shares; see
// path_text.h.
#include "platform/path_text.h"

#include <vector>

// Takes one sequence per turn: the lead byte sets how many bytes follow, which of its bits count
// and the least value allowed. No sequence gives more units than it has bytes, so the reserve is
// enough.
bool utf8_to_utf16(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char16_t>(lead));
      ++i;
      continue;
    }
    std::size_t extra = 0;
    char32_t code = 0;
    char32_t least = 0;  // the smallest code point of this length (no overlong forms)
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    // The whole sequence must be there before any byte after the lead is read: a lone C3 has 1
    // byte left with extra 1, and is refused.
    if (in.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Catches what the bit patterns let through: C0 AF decodes to 0x2F, below 0x80, and F4 90 80
    // 80 to 0x110000. Surrogates pass on purpose, and come out below as a single unit.
    if (code < least || code > 0x10FFFF) return false;
    // U+1F436 less 0x10000 is 0xF436: its upper bits 0x3D give D83D, its lower ten bits 0x36 give
    // DC36.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

std::string utf16_to_utf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t code = in[i];
    // Only a high half directly followed by a low half is joined, and the second unit is then
    // skipped. A half on its own falls to the three-byte branch: D800 becomes ED A0 80.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// The root is copied first and kept out of the parts, so no ".." can take it away. The parts are
// views into `full`, which must stay unchanged until they are joined.
std::string whole_path(std::string_view path, std::string_view here) {
  const std::string full = against_folder(path, here);
  const std::size_t root = path_root_length(full);
  std::string out;
  for (std::size_t i = 0; i < root; ++i)
    out += is_path_separator(full[i]) ? path_separator() : full[i];
  std::vector<std::string_view> parts;
  std::string_view rest = std::string_view(full).substr(root);
  const bool trailing = !rest.empty() && is_path_separator(rest.back());
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_path_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // With "/bbs//node1/../../../DOOR.SYS" the first two ".." drop node1 and bbs, and the third
      // finds no part and is passed over, leaving "/DOOR.SYS".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (root == 0) {
        parts.push_back(part);  // above a relative start: kept
      }
      continue;  // above the root is the root
    }
    parts.push_back(part);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += path_separator();
    out += parts[i];
  }
  // With no parts left, the root stands as it was copied: "/" must not become "//".
  if (trailing && !parts.empty()) out += path_separator();
  return out;
}

std::string folder_of(std::string_view path) {
  std::size_t cut = path.size();
  while (cut > 0 && !is_path_separator(path[cut - 1])) --cut;
  if (cut == 0) return "";
  const std::size_t root = path_root_length(path);
  // `cut` is just past the last separator. For "/DOOR.SYS" it is 1, no more than the root, so the
  // slash stays; for "/bbs/node1/DOOR.SYS" it is 11 and the slash goes.
  if (cut <= root) return std::string(path.substr(0, root));
  return std::string(path.substr(0, cut - 1));
}
