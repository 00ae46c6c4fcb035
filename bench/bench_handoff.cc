// Hand-off of a held shared file: another process holds it with an
// open-file-description lock for a moment; the waiter opens it through
// open_shared on node 2. Prints the time from the release to the waiter's
// open (median, mean, worst) and the processor time the waiter used while it
// waited, without a poll hook and with one that waits on the line for 3 ms as
// the kit's does, and beside them a bare blocking lock request for what the
// machine itself gives, the three taking turns round by round, and the
// line-watched median against the bare one. Each is run twice: with a holder that goes on running
// for a while after it lets go, as a door that closed a file goes on with its
// caller, and with one that ends at once. The kernel may wake the waiter on
// the holder's processor and run it only once the holder is done, so against
// a holder that ends at once the figures include the holder's exit: about
// 0.2 ms here whenever the waiter ran shortly before the release (as the
// watching timer makes it do), and not when it slept through the whole hold.
// With a folder and the words that run a program on another
// client of a shared file system, the holder runs there: the hand-off across
// two machines.
//   bench_handoff [ROUNDS] [FOLDER [WORDS...]]
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shared_open.h"
#include "platform/wake.h"

namespace {

constexpr int kHoldMs = 300;  // and up to 49 ms more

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

void poll_three_ms() {
  poll(nullptr, 0, 3);
}

int silent_line = -1;  // a pipe's read end that nobody writes

// The kit's wait for an event, on a line that stays silent: asleep until the
// wake-up or the time given.
void wait_on_line(int max_ms) {
  pollfd p[2] = {{silent_line, POLLIN, 0}, {wake_descriptor(), POLLIN, 0}};
  if (poll(p, 2, max_ms) > 0 && p[1].revents) wake_clear();
}

// What that wait sleeps on, for the waits that sleep in a call of their own.
void watch_line(WatchSet& set) {
  set.add(silent_line, POLLIN);
}

// The holder, run as its own program (on the other client when words are
// given): takes the hold, says so on `ready`, keeps it, lets go and sends the
// moment of the release on `released`, then runs on for `after_ms` before it
// ends. Both clients are on this one machine,
// so their monotonic clocks agree.
int hold(const char* path, int ready, int released, int hold_ms, int after_ms) {
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lk) != 0) return 1;
  if (write(ready, "L", 1) != 1) return 1;
  usleep(static_cast<useconds_t>(hold_ms) * 1000);
  const int64_t t = now_us();
  close(fd);  // the release
  const bool sent = write(released, &t, sizeof t) == sizeof t;
  if (after_ms > 0) usleep(static_cast<useconds_t>(after_ms) * 1000);
  return sent ? 0 : 1;
}

constexpr int kAfterMs = 20;  // how long a holder that goes on runs on

struct Result {
  int64_t handoff_us, cpu_us, waited_us;
  bool ok;
};

// A bare blocking lock request with no door code around it: what the
// machine itself gives at the moment, for comparison.
std::unique_ptr<Stream> bare_wait(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &lk) != 0) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  StreamMode m;
  parse_stream_mode("r+b", m);
  return std::make_unique<Stream>(fd, m);
}

Result one_handoff(const std::string& self, const std::string& path,
                   const std::vector<std::string>& words, bool bare, int hold_ms, int after_ms) {
  int ready[2], released[2];
  if (pipe(ready) != 0 || pipe(released) != 0) return {0, 0, 0, false};
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(released[0]);
    std::vector<std::string> args = words;
    args.insert(args.end(),
                {self, "--hold", path, std::to_string(ready[1]), std::to_string(released[1]),
                 std::to_string(hold_ms), std::to_string(after_ms)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ready[1]);
  close(released[1]);
  char c;
  Result r{0, 0, 0, false};
  if (read(ready[0], &c, 1) == 1) {
    const int64_t c0 = cpu_us(), w0 = now_us();
    std::unique_ptr<Stream> s = bare ? bare_wait(path) : open_shared(path, "r+b");
    const int64_t t_open = now_us(), c1 = cpu_us();
    int64_t t_release = 0;
    const bool got = read(released[0], &t_release, sizeof t_release) == sizeof t_release;
    r = {t_open - t_release, c1 - c0, t_open - w0, s != nullptr && got};
    close_shared(s);
  }
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(released[0]);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--hold") == 0)
    return hold(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                std::atoi(argv[6]));
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  char* self_path = realpath("/proc/self/exe", nullptr);
  const std::string self = self_path ? self_path : argv[0];
  std::free(self_path);
  std::string dir;
  bool made = false;
  if (argc > 2) {
    dir = argv[2];
  } else {
    char tmpl[] = "/tmp/kelpo-handoff.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
    made = true;
  }
  std::vector<std::string> words(argv + std::min(argc, 3), argv + argc);
  const std::string path = dir + "/INFO.2";
  const char* where = words.empty() ? "this client" : "across two clients";
  const char* fs = "local disk";
  {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      const FileSystemKind k = file_system_kind(fd);
      fs = k == FileSystemKind::fuse    ? "FUSE"
           : k == FileSystemKind::nfs   ? "NFS"
           : k == FileSystemKind::local ? "local disk"
                                        : "network file system";
      close(fd);
    }
  }
  int line[2];
  if (pipe(line) != 0) return 1;
  silent_line = line[0];
  shared_set_node(2);
  // 0: no poll hook, 1: the kit's kind of hook, 2: the bare kernel request.
  // The three take turns round by round, so that each figure meets the
  // machine's load of the same moments as its anchor.
  for (int goes_on = 1; goes_on >= 0; --goes_on) {
    const bool holder_goes_on = goes_on == 1;
    std::vector<int64_t> handoffs[3];
    int64_t cpu[3] = {}, waited[3] = {};
    for (int i = 0; i < rounds; ++i) {
      // The release falls anywhere in the waiter's watching cycle, as it would
      // between two doors.
      const int hold_ms = kHoldMs + (i * 17) % 50;
      for (int with_poll = 0; with_poll < 3; ++with_poll) {
        shared_set_poll(with_poll == 1 ? poll_three_ms : nullptr);
        shared_set_wait(with_poll == 1 ? wait_on_line : nullptr);
        shared_set_watch(with_poll == 1 ? watch_line : nullptr);
        Result r =
            one_handoff(self, path, words, with_poll == 2, hold_ms, holder_goes_on ? kAfterMs : 0);
        if (!r.ok) continue;
        handoffs[with_poll].push_back(r.handoff_us);
        cpu[with_poll] += r.cpu_us;
        waited[with_poll] += r.waited_us;
      }
    }
    shared_set_poll(nullptr);
    shared_set_wait(nullptr);
    shared_set_watch(nullptr);
    const char* holder = holder_goes_on ? "holder goes on" : "holder ends at once";
    double median[3] = {};
    for (int with_poll = 0; with_poll < 3; ++with_poll) {
      std::vector<int64_t>& h = handoffs[with_poll];
      const char* how = with_poll == 2   ? "bare blocking lock request, no door code"
                        : with_poll == 1 ? "line watched (the kit's hooks)"
                                         : "no poll hook";
      if (h.empty()) {
        std::printf("hand-off %s, %s, %s: failed\n", where, holder, how);
        continue;
      }
      std::sort(h.begin(), h.end());
      int64_t sum = 0;
      for (int64_t x : h) sum += x;
      const double n = static_cast<double>(h.size());
      median[with_poll] = static_cast<double>(h[h.size() / 2]) / 1000.0;
      std::printf(
          "hand-off %s (%s), %s, %s: median %.3f ms, mean %.3f ms, worst %.3f ms over %zu; "
          "waiter's processor %.2f ms per %d ms wait (%.2f%% of a core)\n",
          where, fs, holder, how, median[with_poll], static_cast<double>(sum) / n / 1000.0,
          static_cast<double>(h.back()) / 1000.0, h.size(),
          static_cast<double>(cpu[with_poll]) / n / 1000.0, kHoldMs,
          100.0 * static_cast<double>(cpu[with_poll]) /
              static_cast<double>(std::max<int64_t>(1, waited[with_poll])));
    }
    if (median[1] > 0 && median[2] > 0)
      std::printf("hand-off %s, %s, line watched against the bare request: %.2fx at the median\n",
                  where, holder, median[1] / median[2]);
  }
  unlink(path.c_str());
  if (made) rmdir(dir.c_str());
  return 0;
}
