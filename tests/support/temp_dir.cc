// Temporary directories for tests; see temp_dir.h.
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <filesystem>

#include "platform/path_text.h"
#include "tests/support/file_bytes.h"

// Makes a uniquely named directory under the system's temporary folder, keeps its path with a
// trailing "/" so that names can simply be appended, and deletes the whole tree when the object
// goes; path conversion for Windows stands apart from that.
std::filesystem::path system_path(const std::string& path) {
#ifdef _WIN32
  std::u16string wide;
  if (!utf8_to_utf16(path, wide)) return std::filesystem::path(path);
  // wchar_t has 16 bits on Windows, so the UTF-16 units carry over one to one.
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(path);
#endif
}

TempDir::TempDir() {
#ifdef _WIN32  // no mkdtemp: a name of the process and a count, made only when new
  static int count = 0;
  std::error_code ec;
  for (;;) {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path(ec) /
        ("kelpo." + std::to_string(_getpid()) + "." + std::to_string(++count));
    // True only for a directory made by this call: if kelpo.812.1 already exists, the loop tries
    // kelpo.812.2.
    if (std::filesystem::create_directory(p, ec) || count > 100000) {
      path_ = p.string() + "/";
      break;
    }
  }
#else
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/kelpo.XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs a writable buffer.
  char* made = mkdtemp(tmpl.data());
  path_ = std::string(made ? made : tmpl.c_str()) + "/";
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // Files a test made read-only must not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  write_bytes(path_ + name, content);
}

std::string TempDir::read(const std::string& name) const {
  return read_bytes(path_ + name);
}

bool TempDir::exists(const std::string& name) const {
  // stat follows links, so a dangling link counts as missing, while a directory counts as
  // existing.
  struct stat st {};
  return ::stat((path_ + name).c_str(), &st) == 0;
}
