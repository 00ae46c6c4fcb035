// Paths on Windows: UTF-8 inside the programs, UTF-16 for the system, the
// ANSI code page in stored files; see path_text.h.
#include <windows.h>

#include "platform/path_text.h"

namespace {

// Moves paths between UTF-8, UTF-16 and the ANSI code page, with UTF-16 as the middle step of each
// real conversion. Pure ASCII stored text skips that step. Bytes that fail as UTF-8 are kept as
// they are when stored, but read as ANSI when a wide name is needed.
bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::u16string from_ansi(std::string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  // The first call only counts the units; with an explicit length no terminator is counted or
  // written.
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return out;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  out.assign(wide.begin(), wide.end());
  return out;
}

std::u16string from_wide(const std::wstring& wide) {
  // wchar_t is 16 bits on Windows, so units copy one for one, lone surrogates included.
  return std::u16string(wide.begin(), wide.end());
}

}  // namespace

std::string path_from_stored_text(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return utf16_to_utf8(from_ansi(text));
}

std::string stored_text_from_path(std::string_view path) {
  std::u16string utf16;
  if (is_ascii(path) || !utf8_to_utf16(path, utf16)) return std::string(path);
  const std::wstring wide(utf16.begin(), utf16.end());
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  if (n <= 0) return std::string(path);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring wide_path(std::string_view path) {
  std::u16string utf16;
  // UTF-8 is tried first, so ANSI bytes that happen to form valid UTF-8 are taken as UTF-8. On
  // failure the assignment also discards the partial output.
  if (!utf8_to_utf16(path, utf16)) utf16 = from_ansi(path);
  return std::wstring(utf16.begin(), utf16.end());
}

std::filesystem::path fs_path(const std::string& path) {
  return std::filesystem::path(wide_path(path));
}

std::string path_text(const std::filesystem::path& path) {
  return utf16_to_utf8(from_wide(path.native()));
}
