// Paths on POSIX are bytes: nothing to convert; see path_text.h.
#include "platform/path_text.h"

std::string path_from_stored_text(std::string_view text, FileTextForm) {
  return std::string(text);
}

std::string stored_text_from_path(std::string_view path) {
  return std::string(path);
}

char path_separator() {
  return '/';
}

bool is_path_separator(char c) {
  return c == '/';
}

std::size_t path_root_length(std::string_view path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

// May leave a doubled slash: "./DOOR.SYS" against "/" gives "//./DOOR.SYS". whole_path takes the
// first slash as the root and drops the empty part and the dot.
std::string against_folder(std::string_view path, std::string_view here) {
  if (path_root_length(path) > 0) return std::string(path);
  return std::string(here) + "/" + std::string(path);
}
