// Start-up and visit cost of the built door: the time from starting it to the
// first byte of its title screen, beside a trivial program started the same
// way; a remote caller's start through the terminal detection step, with a
// terminal that answers at once and with a silent one; the processor time and
// peak memory of a whole visit in local play.
//   bench_startup KELPO.EXE [rounds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

Child start(const std::vector<std::string>& argv) {
  int to[2], from[2];
  Child c;
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(to[0], 0);
    dup2(from[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  c.in = to[1];
  c.out = from[0];
  return c;
}

// Reads until `text` has been seen (or the output ends, or 20 s pass).
bool read_until(int fd, std::string& seen, const std::string& text) {
  const int64_t end = now_us() + 20000000;
  while (seen.find(text) == std::string::npos && now_us() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen.find(text) != std::string::npos;
}

// Microseconds from the start to the first byte of output; the child is ended.
int64_t first_byte_us(const std::vector<std::string>& argv) {
  const int64_t t0 = now_us();
  Child c = start(argv);
  char b;
  pollfd p{c.out, POLLIN, 0};
  int64_t t = -1;
  if (poll(&p, 1, 10000) > 0 && read(c.out, &b, 1) == 1) t = now_us() - t0;
  kill(c.pid, SIGTERM);
  close(c.in);
  close(c.out);
  waitpid(c.pid, nullptr, 0);
  return t;
}

// Microseconds from the start of a remote run (node 2, DOOR.SYS on pipes) to
// the title's key prompt, through the terminal detection step; the terminal
// answers the cursor query at once with `answer`, or not at all (nullptr).
int64_t remote_title_us(const std::string& door, const char* answer) {
  const int64_t t0 = now_us();
  Child c = start({door, "/N:2"});
  std::string seen;
  if (answer && read_until(c.out, seen, "\x1b[6n") &&
      write(c.in, answer, std::strlen(answer)) < 0) {
  }
  const bool ok = read_until(c.out, seen, "PAW A KEY!");
  const int64_t t = now_us() - t0;
  kill(c.pid, SIGTERM);
  close(c.in);
  close(c.out);
  waitpid(c.pid, nullptr, 0);
  return ok ? t : -1;
}

double median(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : static_cast<double>(v[v.size() / 2]);
}

double cpu_ms(const rusage& ru) {
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_startup KELPO.EXE [rounds]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  char dir[] = "/tmp/kelpo-startup.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string d = std::string(dir) + "/";
  const std::string door = d + "KELPO.EXE";
  char* target = realpath(argv[1], nullptr);
  if (!target || symlink(target, door.c_str()) != 0) return 1;
  std::free(target);
  std::ofstream(d + "KELPO.CFG") << d << "\r\n4\r\n0\r\n";
  std::ofstream(d + "INFO.0") << "1\r\n1\r\n0\r\nRex\r\nBench Caller\r\n0\r\n5000\r\n0\r\n";

  std::vector<int64_t> door_t, trivial_t;
  for (int i = 0; i < rounds; ++i) {
    door_t.push_back(first_byte_us({door, "/N:0"}));
    trivial_t.push_back(first_byte_us({"/bin/echo", "x"}));
  }
  std::printf("start-up to the first byte: door %.2f ms, /bin/echo %.2f ms (median of %d)\n",
              median(door_t) / 1000.0, median(trivial_t) / 1000.0, rounds);

  // A remote caller: the detection step asks the terminal (RIP, and the cursor
  // report after a UTF-8 character that tells UTF-8 from CP437).
  std::ofstream(d + "INFO.2") << "1\r\n1\r\n0\r\nRex\r\nBench Caller\r\n0\r\n5000\r\n0\r\n";
  std::ofstream(d + "DOG2.CFG") << "Node 2\r\nBBSDir " << d << "\r\nDisableLogging\r\n";
  {
    std::ofstream drop(d + "DOOR.SYS");
    for (int line = 1; line <= 52; ++line) {
      const char* v = line == 1    ? "COM1:"
                      : line == 2  ? "38400"
                      : line == 10 ? "Bench Caller"
                      : line == 19 ? "60"
                      : line == 20 ? "GR"
                                   : "0";
      drop << v << "\r\n";
    }
  }
  std::vector<int64_t> answering_t, silent_t;
  for (int i = 0; i < rounds; ++i) answering_t.push_back(remote_title_us(door, "\x1b[1;2R"));
  for (int i = 0; i < 3; ++i) silent_t.push_back(remote_title_us(door, nullptr));
  std::printf(
      "remote start-up to the title's key prompt, detection included: terminal answering at "
      "once %.2f ms (median of %d), silent terminal %.0f ms (median of 3)\n",
      median(answering_t) / 1000.0, rounds, median(silent_t) / 1000.0);

  // A whole visit in local play: the test when the school is there, else the gates.
  Child c = start({door, "/N:0"});
  std::string seen;
  bool whole = false;
  if (read_until(c.out, seen, "PAW A KEY!")) {
    if (write(c.in, " ", 1) != 1) return 1;
    if (read_until(c.out, seen, "ake the TEST!")) {
      whole = write(c.in, "T", 1) == 1 && read_until(c.out, seen, "ay the fee") &&
              write(c.in, "P", 1) == 1 && read_until(c.out, seen, "Answer: ") &&
              write(c.in, "x\r", 2) == 2 && read_until(c.out, seen, "PAW A KEY!") &&
              write(c.in, " ", 1) == 1;
    }
    read_until(c.out, seen, "Now returning to");
  }
  close(c.in);
  std::string rest;
  read_until(c.out, rest, "\x01never");
  close(c.out);
  int status = 0;
  rusage ru{};
  wait4(c.pid, &status, 0, &ru);
  rusage tru{};
  Child t = start({"/bin/true"});
  close(t.in);
  close(t.out);
  wait4(t.pid, &status, 0, &tru);
  std::printf("processor time of %s: door %.2f ms, /bin/true %.2f ms\n",
              whole ? "a whole visit (wrong answer)" : "a visit to the first gate", cpu_ms(ru),
              cpu_ms(tru));
  std::printf("peak memory (ru_maxrss): door %ld KiB, /bin/true %ld KiB\n", ru.ru_maxrss,
              tru.ru_maxrss);
  std::printf("bytes the door wrote to its pipe in that visit: %zu\n", seen.size() + rest.size());
  std::string cmd = "rm -rf '" + d + "'";
  if (std::system(cmd.c_str()) != 0) return 1;
  return 0;
}
