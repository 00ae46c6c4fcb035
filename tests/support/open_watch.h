// Waits on a program's opens of a file (Linux inotify), so that a test acts
// once the program has reached the file instead of after a guessed sleep.
#pragma once

#include <string>

class OpenWatch {
 public:
  // Watches `path` (which must exist) from now on.
  explicit OpenWatch(const std::string& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // True once the file has been opened `count` times since the watch began
  // (counted over all calls); false when that had not happened after
  // timeout_ms, or the watch could not be set.
  bool wait_for_opens(int count = 1, int timeout_ms = 10000);

 private:
  int fd_ = -1;
  int seen_ = 0;
};
