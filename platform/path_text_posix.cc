// Paths on POSIX are bytes: nothing to convert; see path_text.h.
#include "platform/path_text.h"

std::string path_from_stored_text(std::string_view text) {
  return std::string(text);
}

std::string stored_text_from_path(std::string_view path) {
  return std::string(path);
}

std::filesystem::path fs_path(const std::string& path) {
  return std::filesystem::path(path);
}

std::string path_text(const std::filesystem::path& path) {
  return path.string();
}
