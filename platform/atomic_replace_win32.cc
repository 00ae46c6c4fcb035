// Whole-file replace on Windows, the system calls: the temporary file is made
// new (an existing name is never written through), flushed with _commit, and
// moved over the file with MoveFileEx, replacing it and writing the move
// through to the disk (the C run time's rename fails when the target exists);
// see atomic_replace_system.h.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>

#include "platform/atomic_replace_system.h"

namespace {

int errno_of_last_error() {
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace

int replace_open_temp(const std::string& path, unsigned mode) {
  int fd = -1;
  // Read-only for a mode without write bits, as the POSIX umask would leave it.
  const int pmode = _S_IREAD | ((mode & 0222) ? _S_IWRITE : 0);
  if (::_sopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _SH_DENYNO, pmode) != 0)
    return -1;
  return fd;
}

void replace_keep_permissions(const std::string&, int) {
  // The old file's read-only attribute is not carried over: a read-only file
  // is one the programs never replace.
}

int replace_sync(int fd) {
  return ::_commit(fd);
}

int replace_move(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return errno_of_last_error();
}

void replace_sync_directory(const std::string&) {
  // MOVEFILE_WRITE_THROUGH has written the move through already.
}

void replace_remove(const std::string& path) {
  ::_unlink(path.c_str());
}

uint64_t replace_name_seed() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
}

std::string_view replace_name_chars() {
  return "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // names ignore case
}
