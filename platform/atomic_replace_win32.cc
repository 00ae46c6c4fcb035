// Whole-file replace on Windows, the system calls, every one through the file
// seam: the temporary file is made new (an existing name is never written
// through), flushed with _commit, and moved over the file by the seam's
// rename, which replaces it and writes the move through to the disk; see
// atomic_replace.h.
#include <errno.h>
#include <fcntl.h>
#include <windows.h>

#include <cstdint>

#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/stream.h"

namespace {

int error_of(int result) {
  return result == 0 ? 0 : (errno ? errno : EIO);
}

}  // namespace

int replace_open_temp(const std::string& path, unsigned mode, int& fd) {
  do {
    fd = file_calls().open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, static_cast<int>(mode));
  } while (retry_file_call(fd));
  return fd < 0 ? (errno ? errno : EIO) : 0;
}

int replace_keep_permissions(const std::string&, int) {
  // The old file's read-only attribute is not carried over: a read-only file
  // is one the programs never replace.
  return 0;
}

int replace_sync(int fd) {
  return error_of(file_calls().sync(fd));
}

int replace_move(const std::string& from, const std::string& to) {
  return error_of(file_calls().rename(from.c_str(), to.c_str()));
}

int replace_sync_directory(const std::string&) {
  return 0;  // the move was written through already
}

int replace_remove(const std::string& path) {
  return error_of(file_calls().unlink(path.c_str()));
}

int replace_open_left_over(const std::string& path, int& fd) {
  fd = open_regular(path, _O_RDWR);
  return fd < 0 ? (errno ? errno : EIO) : 0;
}

// A file open without leave to delete it (the run time's opens) can be neither
// moved nor removed.
bool replace_moves_open_files() {
  return false;
}

uint64_t replace_name_seed() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
}

std::string_view replace_name_chars() {
  return "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // names ignore case
}
