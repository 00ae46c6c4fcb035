// Whole-file replace on Windows, the system calls, every one through the file
// seam: the temporary file is made new (an existing name is never written
// through), flushed with _commit, and moved over the file by the seam's
// rename, which replaces it and writes the move through to the disk; a
// read-only file stays read-only, as a replaced file keeps its mode on POSIX;
// see atomic_replace.h.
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
  // The only permission Windows keeps here, the read-only attribute, cannot
  // be put on a file that is still being written: the move carries it over.
  return 0;
}

int replace_sync(int fd) {
  return error_of(file_calls().sync(fd));
}

// Windows refuses to move a file over a read-only one: the attribute comes
// off for the move and goes back on the file at the name after it, the new
// one or, where the move failed, the old one.
int replace_move(const std::string& from, const std::string& to) {
  FileCalls& calls = file_calls();
  FileInfo old_file;
  const bool read_only = calls.stat(to.c_str(), old_file) == 0 && old_file.read_only;
  if (read_only && calls.chmod_path(to.c_str(), 0666) != 0) return error_of(-1);
  const int error = error_of(calls.rename(from.c_str(), to.c_str()));
  if (read_only) {
    const int saved = errno;
    calls.chmod_path(to.c_str(), 0444);
    errno = saved;
  }
  return error;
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
