// Whole-file replace through a temporary file and a move, on Windows: the
// temporary file is made new (an existing name is never written through),
// flushed with _commit, and moved over the file with MoveFileEx, replacing it
// and writing the move through to the disk (the C run time's rename fails when
// the target exists); see atomic_replace.h.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>

#include "platform/atomic_replace.h"

namespace {

ReplaceResult failed(FileReplace& r, ReplaceStatus status, int error) {
  if (r.result.ok()) r.result = {status, error};
  return r.result;
}

// Six characters of a name that no other replace is likely to be using now.
std::string random_suffix() {
  static uint64_t counter = 0;  // only ever makes names differ; no state beyond that
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  uint64_t x = static_cast<uint64_t>(now.QuadPart) ^
               (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
               (++counter * 0x9E3779B97F4A7C15ull);
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // names ignore case
  std::string s;
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    s.push_back(kChars[x % (sizeof kChars - 1)]);
  }
  return s;
}

int open_new(const std::string& path, unsigned mode) {
  int fd = -1;
  // Read-only for a mode without write bits, as the POSIX umask would leave it.
  const int pmode = _S_IREAD | ((mode & 0222) ? _S_IWRITE : 0);
  if (::_sopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _SH_DENYNO, pmode) != 0)
    return -1;
  return fd;
}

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

FileReplace::~FileReplace() {
  if (out) {
    out.reset();
    ::_unlink(temp_path.c_str());
  }
}

ReplaceResult begin_replace(FileReplace& r, const std::string& path,
                            const ReplaceOptions& options) {
  r.path = path;
  r.result = {};
  int fd = -1;
  if (!options.temp_path.empty()) {
    r.temp_path = options.temp_path;
    ::_unlink(r.temp_path.c_str());  // a left-over; what cannot go makes the open fail
    fd = open_new(r.temp_path, options.new_file_mode);
  } else {
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
      r.temp_path = path + "." + random_suffix();
      fd = open_new(r.temp_path, options.new_file_mode);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) return failed(r, ReplaceStatus::no_temp, errno);
  StreamMode mode;
  mode.write = true;
  mode.text = false;
  r.out = std::make_unique<Stream>(fd, mode);
  // The old file's read-only attribute is not carried over: a read-only file
  // is one the programs never replace.
  return r.result;
}

ReplaceResult replace_write(FileReplace& r, std::string_view bytes) {
  if (!r.result.ok() || !r.out) return r.result;
  errno = 0;
  if (r.out->write(bytes.data(), bytes.size()) != bytes.size()) {
    return failed(r, ReplaceStatus::write, errno ? errno : EIO);
  }
  return r.result;
}

ReplaceResult finish_replace(FileReplace& r) {
  if (!r.result.ok() || !r.out) return r.result;
  if (::_commit(r.out->fd()) != 0) return failed(r, ReplaceStatus::write, errno);
  r.out.reset();
  if (!MoveFileExA(r.temp_path.c_str(), r.path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const int e = errno_of_last_error();
    ::_unlink(r.temp_path.c_str());
    return failed(r, ReplaceStatus::rename, e);
  }
  return r.result;
}

ReplaceResult replace_file(const std::string& path, std::string_view bytes,
                           const ReplaceOptions& options) {
  FileReplace r;
  begin_replace(r, path, options);
  replace_write(r, bytes);
  return finish_replace(r);
}
