// The sysop's self-check, the Windows part: who runs it, and what the
// read-only attribute and the access rights say about a file or a folder;
// see check.h.
#include <io.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "door/check.h"
#include "platform/shared_open.h"

std::string check_user_name() {
  char name[256];
  DWORD size = sizeof name;
  if (GetUserNameA(name, &size)) return std::string(name);
  return "(this user)";
}

bool folder_lets_user_write(const std::string& dir, std::string& why) {
  const DWORD attrs = GetFileAttributesA(dir.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    why = "no such folder";
    return false;
  }
  if (::_access(dir.c_str(), 2) != 0) {
    why = ::strerror(errno);
    return false;
  }
  return true;
}

std::string refusal_reason(const std::string& path, bool write) {
  if (write && file_is_read_only(path)) return "has the read-only attribute";
  if (::_access(path.c_str(), write ? 6 : 4) != 0)
    return std::string("cannot be opened for ") + (write ? "reading and writing" : "reading") +
           " (" + ::strerror(errno) + ")";
  return "";
}

std::string advice_to_give(const std::string& path, bool folder) {
  if (folder) return "Give that user the right to make files in it (Properties, Security)";
  return "Clear its read-only attribute (attrib -r " + path +
         ") and give that user the right to change it";
}
