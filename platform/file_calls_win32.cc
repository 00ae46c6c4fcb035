// The file seam's system calls on Windows, on the C run time's descriptors;
// see file_calls.h. Every file is opened binary (the streams do the text
// rules themselves) and never inherited by a program we start; the Win32
// calls' errors come back as the run time's errno values. Paths come in as
// the programs keep them (UTF-8, see path_text.h) and go to the wide calls,
// so that every name the file system allows can be opened.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/file_calls.h"
#include "platform/path_text.h"

namespace {

// One call moves at most this much, the run time's count being an unsigned int.
constexpr std::size_t kMaxCall = 1 << 30;

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return EAGAIN;  // another open holds the file
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// A file time (100 ns since 1601) in nanoseconds since 1970.
int64_t nanoseconds_of(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return (static_cast<int64_t>(ticks) - 116'444'736'000'000'000LL) * 100;
}

int failed_with_last_error() {
  errno = errno_of(GetLastError());
  return -1;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The DOS deny-read/write open: CreateFile with no sharing, handed to the run
// time as a descriptor, which owns the handle from then on.
int open_unshared(const char* path, int flags) {
  DWORD access = GENERIC_READ;
  if ((flags & (_O_WRONLY | _O_RDWR)) != 0) access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & _O_CREAT) && (flags & _O_EXCL))
    disposition = CREATE_NEW;
  else if ((flags & _O_CREAT) && (flags & _O_TRUNC))
    disposition = CREATE_ALWAYS;
  else if (flags & _O_CREAT)
    disposition = OPEN_ALWAYS;
  else if (flags & _O_TRUNC)
    disposition = TRUNCATE_EXISTING;
  const HANDLE h = CreateFileW(wide_path(path).c_str(), access, 0, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (flags & _O_APPEND));
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

}  // namespace

int SystemFileCalls::open(const char* path, int flags, int mode) {
  if (flags & kOpenNoSharing) return open_unshared(path, flags & ~kOpenNoSharing);
  int fd = -1;
  // Read-only for a mode without write bits, as the POSIX umask would leave it.
  const int pmode = _S_IREAD | ((mode & 0222) ? _S_IWRITE : 0);
  const int e = ::_wsopen_s(&fd, wide_path(path).c_str(), flags | _O_BINARY | _O_NOINHERIT,
                            _SH_DENYNO, pmode);
  if (e != 0 || fd < 0) {
    errno = e ? e : EIO;
    return -1;
  }
  return fd;
}
int64_t SystemFileCalls::read(int fd, void* data, std::size_t n) {
  return ::_read(fd, data, static_cast<unsigned>(n < kMaxCall ? n : kMaxCall));
}
int64_t SystemFileCalls::pread(int fd, void* data, std::size_t n, int64_t offset) {
  const int64_t at = ::_lseeki64(fd, 0, SEEK_CUR);
  if (at < 0 || ::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  const int64_t got = read(fd, data, n);
  const int e = errno;
  ::_lseeki64(fd, at, SEEK_SET);
  errno = e;
  return got;
}
int64_t SystemFileCalls::write(int fd, const void* data, std::size_t n) {
  return ::_write(fd, data, static_cast<unsigned>(n < kMaxCall ? n : kMaxCall));
}
int SystemFileCalls::truncate(int fd, int64_t length) {
  const int e = ::_chsize_s(fd, length);
  if (e == 0) return 0;
  errno = e;
  return -1;
}
// The run time's rename fails when the target exists; MoveFileEx replaces
// it and writes the move through to the disk.
int SystemFileCalls::rename(const char* from, const char* to) {
  if (MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return failed_with_last_error();
}
int SystemFileCalls::sync(int fd) {
  return ::_commit(fd);
}
int SystemFileCalls::data_sync(int fd) {
  return ::_commit(fd);
}
int64_t SystemFileCalls::seek(int fd, int64_t offset, int whence) {
  return ::_lseeki64(fd, offset, whence);
}
int64_t SystemFileCalls::size(int fd) {
  struct _stati64 st {};
  return ::_fstati64(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
int SystemFileCalls::close(int fd) {
  return ::_close(fd);
}
// A disk file is an ordinary file; a device (CON, NUL, a COM port) or a pipe
// is not.
int SystemFileCalls::fstat(int fd, FileInfo& out) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  out = FileInfo{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    out.mode = 0666;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return failed_with_last_error();
  out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.regular = !out.directory;
  out.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  out.mode = out.read_only ? 0444 : 0666;
  out.size =
      static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.modified_ns = nanoseconds_of(info.ftLastWriteTime);
  return 0;
}
int SystemFileCalls::stat(const char* path, FileInfo& out) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data))
    return failed_with_last_error();
  out = FileInfo{};
  out.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.regular = !out.directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  out.read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  out.mode = out.read_only ? 0444 : 0666;
  out.size =
      static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  out.modified_ns = nanoseconds_of(data.ftLastWriteTime);
  return 0;
}
// The run time knows reading (4) and writing (2); a folder it may list is
// one whose files it may reach.
int SystemFileCalls::access(const char* path, int how) {
  const int mode = (how & kMayRead ? 4 : 0) | (how & kMayWrite ? 2 : 0);
  return ::_waccess(wide_path(path).c_str(), mode);
}
int SystemFileCalls::list_folder(const char* path, std::vector<std::string>& names) {
  names.clear();
  std::string pattern = *path ? path : ".";
  if (pattern.back() != '/' && pattern.back() != '\\') pattern += '\\';
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileW(wide_path(pattern + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return failed_with_last_error();
  do {
    const std::wstring_view w = found.cFileName;
    const std::string name =
        utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(w.data()), w.size()));
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  const DWORD error = GetLastError();
  FindClose(h);
  if (error == ERROR_NO_MORE_FILES) return 0;
  errno = errno_of(error);
  return -1;
}
int SystemFileCalls::current_folder(std::string& out) {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return failed_with_last_error();
  std::wstring here(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, here.data());
  if (got == 0 || got >= n) return failed_with_last_error();
  here.resize(got);
  out = utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(here.data()), here.size()));
  return 0;
}
// Descriptors of the run time have no status flags to change.
int SystemFileCalls::get_flags(int) {
  return 0;
}
int SystemFileCalls::set_flags(int, int) {
  return 0;
}
// The permission bits stand for the read-only attribute: no write bit sets it.
int SystemFileCalls::chmod(int fd, unsigned mode) {
  FILE_BASIC_INFO basic{};
  const HANDLE h = handle_of(fd);
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return failed_with_last_error();
  if (mode & 0222)
    basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
  else
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic))
    return failed_with_last_error();
  return 0;
}
int SystemFileCalls::chown(int, uint32_t, uint32_t) {
  return 0;
}
// The read-only attribute of a path, the file's other attributes as they are.
int SystemFileCalls::chmod_path(const char* path, unsigned mode) {
  const std::wstring wide = wide_path(path);
  const DWORD was = GetFileAttributesW(wide.c_str());
  if (was == INVALID_FILE_ATTRIBUTES) return failed_with_last_error();
  DWORD now = (mode & 0222) ? was & ~FILE_ATTRIBUTE_READONLY : was | FILE_ATTRIBUTE_READONLY;
  if (now == was) return 0;
  if (now == 0) now = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(wide.c_str(), now)) return failed_with_last_error();
  return 0;
}
int SystemFileCalls::lock(int fd, bool wait) {
  OVERLAPPED whole{};
  const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(handle_of(fd), how, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
  return failed_with_last_error();
}
// Windows cannot ask who holds a lock: a lock taken and let go at once says
// whether another open holds one.
int SystemFileCalls::lock_held_elsewhere(int fd) {
  OVERLAPPED whole{};
  const HANDLE h = handle_of(fd);
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &whole)) {
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    return 0;
  }
  const DWORD e = GetLastError();
  if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return 1;
  errno = errno_of(e);
  return -1;
}
int SystemFileCalls::unlink(const char* path) {
  return ::_wunlink(wide_path(path).c_str());
}
// A file on a network drive is reached through the redirector, which keeps
// no cache of a file that another open holds; the flush before close is what
// counts there, and it is asked for only of files on other machines.
FileSystemKind SystemFileCalls::file_system(int fd) {
  const HANDLE h = handle_of(fd);
  FILE_REMOTE_PROTOCOL_INFO info{};
  if (h != INVALID_HANDLE_VALUE &&
      GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &info, sizeof info))
    return FileSystemKind::other_network;
  return FileSystemKind::local;
}
// The redirector serves a held file from the server: nothing to read past.
const int kOpenDirect = 0;
const bool kClientsCacheHeldFiles = false;
int SystemFileCalls::drop_cached_pages(int) {
  return 0;
}
int SystemFileCalls::nudge_cache(int) {
  return 0;
}
int SystemFileCalls::refresh_size(int) {
  return 0;
}

// A file being deleted answers an open with access denied for as long as
// another open of it lasts: that much of a refusal can be a hold.
bool access_denied_can_be_a_hold() {
  return true;
}
