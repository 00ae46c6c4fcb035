// A temporary directory for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

// A path of the programs (UTF-8 on Windows, see platform/path_text.h) as
// std::filesystem takes it, for a test that makes or looks at files itself.
std::filesystem::path system_path(const std::string& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory's path, ending in "/".
  const std::string& path() const { return path_; }
  // Writes `content` byte for byte to a file in the directory (subdirectories made).
  void write(const std::string& name, const std::string& content) const;
  // The file's bytes, or an empty text when it is missing.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};
