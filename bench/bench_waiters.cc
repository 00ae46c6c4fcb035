// What doors waiting for one held file cost the file system's daemons: N
// processes wait for a file that this program holds, each as a door on node
// 2 does (the shared open with a poll hook that waits 3 ms on a silent line,
// as the kit's), while the processor time of the GlusterFS daemons
// (glusterfs and glusterfsd, from /proc/<pid>/stat) is counted over a window;
// beside the same number of bare blocking lock requests and the daemons'
// idle use. Meant for a folder on a GlusterFS mount (tools/gluster_run.sh);
// on other folders the daemons' figures are those of whatever runs there.
//   bench_waiters [WAITERS [SECONDS [DIR]]]   (32, 5 and a folder in /tmp)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_open.h"

namespace {

int silent_line = -1;  // a pipe's read end that nobody writes

// The kit's poll: a wait of 3 ms on the caller's line.
void poll_three_ms() {
  pollfd p{silent_line, POLLIN, 0};
  ::poll(&p, 1, 3);
}

// Processor time of the GlusterFS daemons so far, in clock ticks.
long long daemon_ticks() {
  long long sum = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) continue;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    if (comm != "glusterfs" && comm != "glusterfsd") continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::atoll(field.c_str());
      if (i == 15) stime = std::atoll(field.c_str());
    }
    sum += utime + stime;
  }
  closedir(proc);
  return sum;
}

// The daemons' share of one core over `seconds`, in per cent.
double daemons_percent(int seconds) {
  const long long before = daemon_ticks();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long after = daemon_ticks();
  return 100.0 * static_cast<double>(after - before) /
         (static_cast<double>(sysconf(_SC_CLK_TCK)) * seconds);
}

enum class Way { door, bare };

// Starts `n` waiters for `path`; each ends 0 once it has had the file. The
// holder's descriptor is closed in each (a hold belongs to the open, which a
// forked copy of the descriptor would keep alive).
std::vector<pid_t> start_waiters(int n, const std::string& path, Way way, int holder) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(holder);
      if (way == Way::bare) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_OFD_SETLKW, &lk) == 0 ? 0 : 1);
      }
      shared_set_node(2);
      shared_set_poll(poll_three_ms);
      auto f = open_shared(path, "rb");
      _exit(f ? 0 : 1);
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

int wait_all(const std::vector<pid_t>& pids) {
  int had = 0;
  for (pid_t pid : pids) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++had;
  }
  return had;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 32;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string dir = argc > 3 ? argv[3] : "";
  bool made = false;
  if (n <= 0 || seconds <= 0 || seconds > 15) {
    std::fprintf(stderr, "usage: bench_waiters [WAITERS [SECONDS (at most 15) [DIR]]]\n");
    return 2;
  }
  if (dir.empty()) {
    char tmpl[] = "/tmp/kelpo-waiters.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
    made = true;
  }
  int line[2];
  if (pipe(line) != 0) return 1;
  silent_line = line[0];
  const std::string path = dir + "/KELPO.DAT";
  std::ofstream(path) << "x";

  const double idle = daemons_percent(seconds);
  double cost[2] = {0, 0};
  int had[2] = {0, 0};
  for (Way way : {Way::door, Way::bare}) {
    const int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (holder < 0 || fcntl(holder, F_OFD_SETLK, &lk) != 0) return 1;
    const std::vector<pid_t> pids = start_waiters(n, path, way, holder);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // all of them waiting
    cost[static_cast<int>(way)] = daemons_percent(seconds);
    close(holder);
    had[static_cast<int>(way)] = wait_all(pids);
  }
  std::printf(
      "%d waiters for one held file in %s, the GlusterFS daemons' processor use over %d s "
      "(target under 20%% of a core for the doors):\n"
      "  doors (the shared open, line watched):  %7.2f%% of a core (%d of %d had the file after)\n"
      "  anchor: bare blocking lock requests:    %7.2f%% of a core (%d of %d)\n"
      "  the daemons idle:                       %7.2f%% of a core\n",
      n, dir.c_str(), seconds, cost[0], had[0], n, cost[1], had[1], n, idle);
  unlink(path.c_str());
  if (made) rmdir(dir.c_str());
  return 0;
}
