// Scratch files for the fuzz targets: one private directory per process, made
// on first use, and whole-file writes into it. The parsers under test read
// real files, so each input is put where the parser looks for it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// The directory, ending in "/".
inline const std::string& fuzz_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/kelpo-fuzz.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    static std::string kept;
    kept = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(kept, ec);
    });
    return kept + "/";
  }();
  return dir;
}

// Writes `bytes` as the whole file `name` in the scratch directory (an empty
// text still makes the file); gives its path.
inline std::string fuzz_file(const std::string& name, std::string_view bytes) {
  const std::string path = fuzz_dir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}

inline void fuzz_remove(const std::string& name) {
  ::unlink((fuzz_dir() + name).c_str());
}
