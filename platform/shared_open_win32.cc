// The Windows part of the shared opens: an open without sharing plus a
// LockFileEx lock over the whole file, and the real read-only attribute; see
// shared_open.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/shared_open.h"

namespace {

// Hands a file handle to the C run time as a binary descriptor (Stream's
// kind); the descriptor owns the handle from then on.
int descriptor_of(HANDLE h, bool append) {
  const int fd =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (append ? _O_APPEND : 0));
  if (fd < 0) CloseHandle(h);
  return fd;
}

}  // namespace

// A file on a network drive is reached through the redirector, which keeps
// no cache of a file that another open holds; the flush before close is what
// counts there, and it is asked for only of files on other machines.
FileSystemKind file_system_kind(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  FILE_REMOTE_PROTOCOL_INFO info{};
  if (h != INVALID_HANDLE_VALUE &&
      GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &info, sizeof info))
    return FileSystemKind::other_network;
  return FileSystemKind::local;
}

bool file_is_read_only(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (a & FILE_ATTRIBUTE_READONLY) != 0;
}

int open_plain_update(const std::string& path) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : descriptor_of(h, false);
}

OpenStatus try_open_exclusive(const std::string& path, bool create, bool truncate, bool append,
                              int& fd_out) {
  // No sharing: every other open of the file, here or on another machine
  // through a file server, is refused for as long as we hold it.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
      case ERROR_ACCESS_DENIED:  // the read-only attribute, or a file being deleted
        return OpenStatus::denied;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return OpenStatus::missing;
      default:
        return OpenStatus::other;
    }
  }
  // Windows itself refuses to open a read-only file for writing; checked here
  // as well for the servers that do not (wine running as root).
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    CloseHandle(h);
    return OpenStatus::other;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    CloseHandle(h);
    return OpenStatus::denied;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? OpenStatus::denied
                                                              : OpenStatus::other;
  }
  // Emptied only now, under the hold, so that a reader never sees a file that
  // another node truncated while it was still in use.
  if (truncate && !SetEndOfFile(h)) {
    CloseHandle(h);
    return OpenStatus::other;
  }
  const int fd = descriptor_of(h, append);
  if (fd < 0) return OpenStatus::other;
  fd_out = fd;
  return OpenStatus::ok;
}

// A held file is retried: the sharing mode refuses an open, and there is no
// request that waits for the holder to close.
OpenStatus wait_for_hold(const std::string&, bool, bool, bool (*)(), int&) {
  return OpenStatus::other;
}

// A file server refuses a shared open for every client; nothing to look for.
bool locks_stay_on_this_machine(const std::string&) {
  return false;
}
