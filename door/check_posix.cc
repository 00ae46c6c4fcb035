// The sysop's self-check, the POSIX part: who runs it, and what the
// permissions say about a file or a folder; see check.h.
#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "door/check.h"
#include "platform/file_calls.h"

std::string check_user_name() {
  const uid_t uid = ::geteuid();
  const passwd* pw = ::getpwuid(uid);
  return pw && pw->pw_name ? std::string(pw->pw_name) : std::to_string(uid);
}

bool folder_lets_user_write(const std::string& dir, std::string& why) {
  if (file_calls().access(dir.c_str(), kMayWrite | kMayEnter) == 0) return true;
  why = ::strerror(errno);
  return false;
}

std::string refusal_reason(const std::string& path, bool write) {
  FileInfo info;
  if (file_calls().stat(path.c_str(), info) != 0) return ::strerror(errno);
  // No write bit at all stands for the DOS read-only attribute: refused even to root.
  if (write && info.read_only) return "is read-only (no write permission bits)";
  if (file_calls().access(path.c_str(), write ? kMayRead | kMayWrite : kMayRead) != 0)
    return std::string("cannot be opened for ") + (write ? "reading and writing" : "reading") +
           " (" + ::strerror(errno) + ")";
  return "";
}

std::string advice_to_give(const std::string& path, bool folder) {
  const std::string user = check_user_name();
  if (folder) return "Give the folder to that user: chown " + user + " " + path;
  return "Give the file to that user: chown " + user + " " + path + "; chmod u+rw " + path;
}
