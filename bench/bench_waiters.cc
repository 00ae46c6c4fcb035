// What doors waiting for one held file cost the file system's daemons: N
// processes wait for a file that this program holds, each as a door on node
// 2 does (the shared open with the kit's kind of hooks on a silent line: a
// poll of 3 ms between attempts, a sleep until woken in the kernel's wait), while the processor
// time of the GlusterFS daemons (glusterfs and glusterfsd, from /proc/<pid>/stat) is counted over a
// window; beside the same number of bare blocking lock requests and the daemons' idle use. Meant
// for a folder on a GlusterFS mount (tools/gluster_run.sh); on other folders the daemons' figures
// are those of whatever runs there.
// Then the same number of doors leave their wait for the held file after a
// second, as doors whose callers hang up do (they end from within the wait),
// and the holder lets go: printed is how soon they all ended and how soon the
// file was free again. It fails (exit 1) when a door never ends or the file
// stays held, as it did when a door's own thread broke into its blocked
// request on GlusterFS.
//   bench_waiters [WAITERS [SECONDS [DIR]]]   (32, 5 and a folder in /tmp)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_open.h"
#include "platform/wake.h"

namespace {

int silent_line = -1;  // a pipe's read end that nobody writes

// The kit's poll: a wait of 3 ms on the caller's line.
void poll_three_ms() {
  pollfd p{silent_line, POLLIN, 0};
  ::poll(&p, 1, 3);
}

// The kit's wait for an event on that silent line: asleep until a wake-up
// (the hold granted) or the time given.
void wait_on_line(int max_ms) {
  wake_wait(max_ms);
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

enum class Way { door, bare, leave };

// The wait of a door whose caller hangs up a second into the wait: it ends
// the program from within the wait, as the door kit does.
int64_t leave_at_ms = 0;
int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
void wait_then_leave(int max_ms) {
  const int64_t left = leave_at_ms - monotonic_ms();
  if (left <= 0) std::exit(3);
  wake_wait(max_ms < left ? max_ms : static_cast<int>(left));
}

// What those waits sleep on, for the waits that sleep in a call of their own
// (and then call the wait above to act, without sleeping): the silent line,
// and for a door that leaves, the moment it leaves, as the kit gives its next
// duty.
void watch_line(WatchSet& set) {
  set.add(silent_line, POLLIN);
}
void watch_until_leaving(WatchSet& set) {
  watch_line(set);
  const int64_t left = leave_at_ms - monotonic_ms();
  set.timeout_ms = left > 0 ? static_cast<int>(left) : 0;
}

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
      shared_set_wait(way == Way::leave ? wait_then_leave : wait_on_line);
      shared_set_watch(way == Way::leave ? watch_until_leaving : watch_line);
      auto f = open_shared(path, "rb");
      _exit(f ? 0 : 1);
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

int wait_all(const std::vector<pid_t>& pids, int code = 0) {
  int had = 0;
  for (pid_t pid : pids) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == code) ++had;
  }
  return had;
}

// Milliseconds until every one of `pids` has ended, -1 after `limit_ms`
// (the ones left are then killed); `code` counts those that exited so.
int64_t ended_within(const std::vector<pid_t>& pids, int64_t limit_ms, int code, int& with_code) {
  const int64_t start = monotonic_ms();
  std::vector<bool> ended(pids.size(), false);
  std::size_t left = pids.size();
  with_code = 0;
  while (left > 0 && monotonic_ms() - start < limit_ms) {
    for (std::size_t i = 0; i < pids.size(); ++i) {
      int status = 0;
      if (ended[i] || waitpid(pids[i], &status, WNOHANG) != pids[i]) continue;
      ended[i] = true;
      --left;
      if (WIFEXITED(status) && WEXITSTATUS(status) == code) ++with_code;
    }
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (left == 0) return monotonic_ms() - start;
  for (std::size_t i = 0; i < pids.size(); ++i)
    if (!ended[i]) kill(pids[i], SIGKILL);
  return -1;
}

// Milliseconds until a lock attempt on `path` succeeds, -1 after `limit_ms`.
int64_t free_within(const std::string& path, int64_t limit_ms) {
  const int64_t start = monotonic_ms();
  while (monotonic_ms() - start < limit_ms) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    const bool got = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lk) == 0;
    if (fd >= 0) close(fd);
    if (got) return monotonic_ms() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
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

  // Doors that leave their wait, and the file let go after them.
  const int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (holder < 0 || fcntl(holder, F_OFD_SETLK, &lk) != 0) return 1;
  std::fflush(stdout);  // a door's exit flushes what it has of this program's output
  leave_at_ms = monotonic_ms() + 1000;
  const std::vector<pid_t> leaving = start_waiters(n, path, Way::leave, holder);
  int left_so = 0;
  const int64_t ended_ms = ended_within(leaving, 11000, 3, left_so);
  close(holder);
  const int64_t free_ms = free_within(path, 10000);
  std::printf(
      "  %d doors leaving their wait a second in (a hang-up): %s (%d of %d left so); once let "
      "go, the file was %s\n",
      n,
      ended_ms < 0 ? "NOT ALL ENDED within 10 s"
                   : ("all ended " + std::to_string(ended_ms) + " ms after the start").c_str(),
      left_so, n,
      free_ms < 0 ? "STILL HELD after 10 s"
                  : ("free again after " + std::to_string(free_ms) + " ms").c_str());
  unlink(path.c_str());
  if (made) rmdir(dir.c_str());
  return ended_ms < 0 || free_ms < 0 || left_so != n ? 1 : 0;
}
