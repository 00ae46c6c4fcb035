// Small helpers for file tests: a scratch directory made current for
// the test and removed afterwards, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

// A fresh directory (a TempDir) that is the current directory while the
// object lives.
class ScratchDir {
 public:
  ScratchDir() : old_(std::filesystem::current_path()) {
    path_ = dir_.path().substr(0, dir_.path().size() - 1);
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory's absolute path, without a trailing "/".
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::filesystem::path old_;
  TempDir dir_;
  std::string path_;
};

// Writes bytes to `path`, making its directories, and reads a file whole.
inline void write_file(const std::string& path, const std::string& bytes) {
  write_bytes(path, bytes);
}
inline std::string read_file(const std::string& path) {
  return read_bytes(path);
}

// Lines joined with the given line end, each line ended (the last one too).
inline std::string lines_of(std::initializer_list<std::string> lines,
                            const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// The names of the files in a directory, for tests that check nothing was left.
inline int count_files(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}
