// The sysop's self-check, the POSIX part: who runs it, and what the
// permissions say about a file or a folder; see check.h.
#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "door/check.h"

std::string check_user_name() {
  const uid_t uid = ::geteuid();
  const passwd* pw = ::getpwuid(uid);
  return pw && pw->pw_name ? std::string(pw->pw_name) : std::to_string(uid);
}

bool folder_lets_user_write(const std::string& dir, std::string& why) {
  if (::access(dir.c_str(), W_OK | X_OK) == 0) return true;
  why = ::strerror(errno);
  return false;
}

std::string refusal_reason(const std::string& path, bool write) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ::strerror(errno);
  // No write bit at all stands for the DOS read-only attribute: refused even to root.
  if (write && (st.st_mode & 0222) == 0) return "is read-only (no write permission bits)";
  if (::access(path.c_str(), write ? (R_OK | W_OK) : R_OK) != 0)
    return std::string("cannot be opened for ") + (write ? "reading and writing" : "reading") +
           " (" + ::strerror(errno) + ")";
  return "";
}

std::string advice_to_give(const std::string& path, bool folder) {
  const std::string user = check_user_name();
  if (folder) return "Give the folder to that user: chown " + user + " " + path;
  return "Give the file to that user: chown " + user + " " + path + "; chmod u+rw " + path;
}
