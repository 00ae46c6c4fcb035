// Hand-off of a held shared file: another process holds it with an
// open-file-description lock for 3 s; the waiter opens it through open_shared
// on node 2. Prints the time from the release to the waiter's open and the
// processor time the waiter used while it waited, with and without a
// kernel-poll hook that waits a few milliseconds (as the kit's does).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shared_open.h"

namespace {

int64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t cpu_us() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
         ru.ru_stime.tv_usec;
}

void poll_five_ms() {
  poll(nullptr, 0, 5);
}

struct Result {
  int64_t handoff_us, cpu_us, waited_us;
  bool ok;
};

Result one_handoff(const std::string& path, int hold_ms) {
  int ready[2], released[2];
  if (pipe(ready) != 0 || pipe(released) != 0) return {0, 0, 0, false};
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lk) != 0) _exit(1);
    if (write(ready[1], "L", 1) != 1) _exit(1);
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    const int64_t t = now_us();
    close(fd);  // the release
    if (write(released[1], &t, sizeof t) != sizeof t) _exit(1);
    _exit(0);
  }
  char c;
  if (read(ready[0], &c, 1) != 1) return {0, 0, 0, false};
  const int64_t c0 = cpu_us(), w0 = now_us();
  std::unique_ptr<Stream> s = open_shared(path, "r+b");
  const int64_t t_open = now_us(), c1 = cpu_us();
  int64_t t_release = 0;
  const bool got = read(released[0], &t_release, sizeof t_release) == sizeof t_release;
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  close(released[0]);
  close(released[1]);
  const bool ok = s != nullptr && got;
  close_shared(s);
  return {t_open - t_release, c1 - c0, t_open - w0, ok};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2;
  const int hold_ms = 3000;
  char dir[] = "/tmp/kelpo-handoff.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/INFO.2";
  shared_set_node(2);
  for (int with_poll = 0; with_poll < 2; ++with_poll) {
    shared_set_poll(with_poll ? poll_five_ms : nullptr);
    int64_t worst = 0, sum = 0, cpu = 0, waited = 0;
    int ok = 0;
    for (int i = 0; i < rounds; ++i) {
      Result r = one_handoff(path, hold_ms);
      if (!r.ok) continue;
      ++ok;
      worst = std::max(worst, r.handoff_us);
      sum += r.handoff_us;
      cpu += r.cpu_us;
      waited += r.waited_us;
    }
    if (ok == 0) {
      std::printf("hand-off %s: failed\n", with_poll ? "with 5 ms poll" : "with 1 ms sleep");
      continue;
    }
    std::printf(
        "hand-off of a file held %d s (%s): mean %.3f ms, worst %.3f ms; waiter's processor "
        "%.1f ms per wait (%.2f%% of the wait)\n",
        hold_ms / 1000, with_poll ? "kernel poll waiting 5 ms" : "no poll hook: 1 ms sleeps",
        static_cast<double>(sum) / ok / 1000.0, static_cast<double>(worst) / 1000.0,
        static_cast<double>(cpu) / ok / 1000.0,
        100.0 * static_cast<double>(cpu) / static_cast<double>(std::max<int64_t>(1, waited)));
  }
  unlink(path.c_str());
  rmdir(dir);
  return 0;
}
