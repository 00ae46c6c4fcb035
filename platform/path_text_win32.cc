// Paths on Windows: UTF-8 inside the programs, UTF-16 for the system, the
// ANSI code page in stored files; see path_text.h.
#include <windows.h>

#include "platform/path_text.h"

namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Calls the system twice, first without a buffer to learn the length, then to fill it. Empty text
// returns early because the call fails on a length of 0; a failed conversion gives an empty string
// too.
std::u16string from_ansi(std::string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return out;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  out.assign(wide.begin(), wide.end());
  return out;
}

}  // namespace

std::string path_from_stored_text(std::string_view text, FileTextForm form) {
  // The ASCII test comes first, so plain names need no conversion whatever the file's form.
  if (is_ascii(text) || form == FileTextForm::utf8) return std::string(text);
  return utf16_to_utf8(from_ansi(text));
}

std::string stored_text_from_path(std::string_view path) {
  std::u16string utf16;
  // Empty text counts as ASCII and returns here, so the calls below never get a length of 0.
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
  // A failed decode leaves the units read so far in utf16; the assignment replaces them all.
  if (!utf8_to_utf16(path, utf16)) utf16 = from_ansi(path);
  return std::wstring(utf16.begin(), utf16.end());
}

char path_separator() {
  return '\\';
}

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

namespace {

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::size_t path_root_length(std::string_view path) {
  // "C:\x" has a root of 3, but "C:x" has 0, since it hangs on a folder of that drive;
  // against_folder tells it from a plain relative name by has_drive.
  if (has_drive(path)) return path.size() > 2 && is_path_separator(path[2]) ? 3 : 0;
  if (path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1])) {
    // \\server\share\: the server and the share are the root.
    std::size_t at = 2;
    // Each pass skips one name and its separator: in "\\SERVER\BBS\NODE1" `at` goes from 2 to 9,
    // then to 13. A path that ends early is all root.
    for (int part = 0; part < 2; ++part) {
      while (at < path.size() && !is_path_separator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  return !path.empty() && is_path_separator(path[0]) ? 1 : 0;
}

std::string against_folder(std::string_view path, std::string_view here) {
  if (has_drive(path) && path_root_length(path) > 0) return std::string(path);
  if (path_root_length(path) > 0) {
    // A root without a drive: the drive (or the share) of `here`.
    if (path_root_length(path) > 1) return std::string(path);
    const std::size_t root = path_root_length(here);
    // The last separator of the root of `here` is left off because `path` brings its own:
    // "\BBS\DOOR.SYS" against "E:\DOGWORLD" takes "E:" and gives "E:\BBS\DOOR.SYS".
    return std::string(here.substr(0, root > 0 ? root - 1 : 0)) + std::string(path);
  }
  // Drives with a root have returned above, so the name starts right after the colon. Setting bit
  // 0x20 lowers both letters, so "c:" matches "C:".
  if (has_drive(path)) {
    // "C:name": relative to that drive's current folder, taken as its root
    // unless it is the drive of `here`.
    if (has_drive(here) && (path[0] | 0x20) == (here[0] | 0x20))
      return std::string(here) + "\\" + std::string(path.substr(2));
    return std::string(path.substr(0, 2)) + "\\" + std::string(path.substr(2));
  }
  // Where `here` is a root such as "C:\" this doubles the separator; whole_path drops the empty
  // part.
  return std::string(here) + "\\" + std::string(path);
}
