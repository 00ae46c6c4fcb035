// The running program on POSIX; see process.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

std::string program_file() {
  char exe[4096];
  // readlink adds no terminating zero, so the string is built from the count it returns.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n <= 0 ? std::string() : std::string(exe, static_cast<std::size_t>(n));
}

std::string program_start_path(const char* argv0) {
  // Building a std::string from a null pointer is undefined, so null becomes empty.
  return argv0 ? std::string(argv0) : std::string();
}

long process_id() {
  return static_cast<long>(::getpid());
}

std::tm local_time(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

bool is_absolute_path(std::string_view path) {
  // "\data" counts as absolute here too; "C:/data" and an empty path do not.
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

bool change_dir(const std::string& dir) {
  return ::chdir(dir.c_str()) == 0;
}

int take_standard_descriptors() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1 << fd;
    // The lowest free number is this one, as the lower ones are open by now.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  return closed;
}

void fail_writes_past_size_limit() {
  ::signal(SIGXFSZ, SIG_IGN);
}

bool standard_error_reaches_caller() {
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return false;
  if (S_ISSOCK(err.st_mode)) return true;
  // A file that both outputs are redirected into is the BBS's record, not a line.
  if (S_ISREG(err.st_mode)) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == err.st_dev && st.st_ino == err.st_ino) return true;
  }
  return false;
}

bool console_is_own() {
  return false;
}

void hold_own_console(std::string_view) {}
