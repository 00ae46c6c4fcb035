// The sysop's self-check, the Windows part: who runs it, and what the
// read-only attribute and the access rights say about a file or a folder;
// see check.h.
#include <errno.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "door/check.h"
#include "platform/file_calls.h"

std::string check_user_name() {
  char name[256];
  DWORD size = sizeof name;
  // The size passed in is the buffer's capacity, terminator included; if the call fails, a
  // placeholder stands in for the name.
  if (GetUserNameA(name, &size)) return std::string(name);
  return "(this user)";
}

// Sets why only when the answer is false; on true it keeps whatever the caller had in it.
bool folder_lets_user_write(const std::string& dir, std::string& why) {
  FileInfo info;
  if (file_calls().stat(dir.c_str(), info) != 0 || !info.directory) {
    why = "no such folder";
    return false;
  }
  // The folder's own read-only attribute is not consulted, as Windows does not let it stop files
  // being made inside.
  if (file_calls().access(dir.c_str(), kMayWrite) != 0) {
    why = ::strerror(errno);
    return false;
  }
  return true;
}

// An empty result means nothing was found to refuse the access.
std::string refusal_reason(const std::string& path, bool write) {
  FileInfo info;
  if (file_calls().stat(path.c_str(), info) != 0) return ::strerror(errno);
  // Tested before the access call so that a write gets this specific reason rather than a general
  // error text; a read passes over it.
  if (write && info.read_only) return "has the read-only attribute";
  if (file_calls().access(path.c_str(), write ? kMayRead | kMayWrite : kMayRead) != 0)
    return std::string("cannot be opened for ") + (write ? "reading and writing" : "reading") +
           " (" + ::strerror(errno) + ")";
  return "";
}

std::string advice_to_give(const std::string& path, bool folder) {
  if (folder) return "Give that user the right to make files in it (Properties, Security)";
  return "Clear its read-only attribute (attrib -r " + path +
         ") and give that user the right to change it";
}
