// How often an idle door wakes up: KELPO.EXE as a remote caller's door on
// pipes, once at a key prompt (and in local play on a terminal, with the
// status line) and once waiting for a KELPO.DAT that another
// open holds on a local disk, side by side; each door's voluntary context
// switches (all its threads, from /proc/<pid>/task/*/status) counted over a
// window, beside a bare blocking read as the anchor. Then the hang-up: the
// time from closing the line of the door in the held-file wait to its end.
//   bench_wakeups [PROMPT_SECONDS [HELD_SECONDS [FOLDER]]]
//     (60 and 15 unless given; a held file is waited for 20 seconds at most;
//     with a folder, the door directory of the held-file wait is made there,
//     on a network share say)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/open_watch.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// A door directory with KELPO.CFG and a host directory with node 2 set up
// for a remote caller (DOG2.CFG, a DOOR.SYS, the player's INFO.2).
struct Install {
  TempDir door, host;
  Install() {
    door.write("KELPO.CFG", host.path() + "\r\n1\r\n1\r\n");
    door.write("KELPO.DAT", "");
    std::string info;
    for (const char* l : {"7", "1", "0", "Rex", "Demo User", "0", "5000", "0"})
      info += std::string(l) + "\r\n";
    for (int i = 9; i <= 22; ++i) info += "10\r\n";
    host.write("INFO.2", info);
    host.write("INFO.0", info);
    host.write("DOG2.CFG", "Node 2\r\nBBSDir " + host.path() + "bbs/\r\nLogFileName " +
                               host.path() + "KELPO2.LOG\r\n");
    host.write("bbs/DOOR.SYS",
               "COM1:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nDemo User\r\nPort "
               "Alder, OR\r\n555\r\n555\r\nX\r\n50\r\n3\r\n01/01/26\r\n2700\r\n45\r\nGR\r\n24\r\n"
               "N\r\n\r\n1\r\n12/31/99\r\n1\r\nZ\r\n0\r\n0\r\n0\r\n2048\r\n");
  }
  RunOptions options(bool local = false) const {
    RunOptions o;
    o.argv = {door.path() + "KELPO.EXE", local ? "/N:0" : "/N:2"};
    o.pty = local;  // local play on a terminal: the status line at the bottom
    if (local) o.env = {"LINES=25", "COLUMNS=80"};  // the pty knows no size of its own
    o.program = KELPO_EXE;
    o.cwd = host.path();
    return o;
  }
};

// Voluntary context switches of every thread of `pid` so far; -1 when gone.
long long voluntary_switches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  long long sum = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        sum += std::atoll(line.c_str() + sizeof "voluntary_ctxt_switches:" - 1);
    }
  }
  closedir(dir);
  return sum;
}

double monotonic_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Wake-ups a second of `pid` over `seconds`.
double wakeups_per_second(pid_t pid, int seconds) {
  const long long before = voluntary_switches(pid);
  const double t0 = monotonic_s();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long after = voluntary_switches(pid);
  if (before < 0 || after < 0) return -1;
  return static_cast<double>(after - before) / (monotonic_s() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int prompt_s = argc > 1 ? std::atoi(argv[1]) : 60;
  const int held_s = argc > 2 ? std::atoi(argv[2]) : 15;
  const char* share = argc > 3 ? argv[3] : nullptr;
  if (prompt_s <= 0 || held_s <= 0 || held_s >= 20) {
    std::fprintf(stderr,
                 "usage: bench_wakeups [PROMPT_SECONDS [HELD_SECONDS (under 20) [FOLDER]]]\n");
    return 2;
  }

  // The anchor: a process asleep in a blocking read of a pipe.
  int quiet[2];
  if (pipe(quiet) != 0) return 1;
  const pid_t reader = fork();
  if (reader == 0) {
    char c;
    _exit(read(quiet[0], &c, 1) == 1 ? 0 : 1);
  }

  // The door at a key prompt: the title screen's.
  Install at_prompt;
  Session prompt(at_prompt.options());
  if (!prompt.expect("PAW A KEY!")) {
    std::printf("the door at the prompt did not show its prompt\n");
    return 1;
  }

  // Local play at the same prompt, with the status line and its minute.
  Install local;
  Session local_prompt(local.options(true));
  if (!local_prompt.expect("PAW A KEY!")) {
    std::printf("the local door did not show its prompt\n");
    return 1;
  }

  // The door waiting for KELPO.DAT, which this program holds; its folders in
  // the folder given (the temporary folders follow TMPDIR).
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string tmpdir_before = tmpdir ? tmpdir : "";
  if (share) setenv("TMPDIR", share, 1);
  Install waiting;
  if (share && tmpdir) setenv("TMPDIR", tmpdir_before.c_str(), 1);
  if (share && !tmpdir) unsetenv("TMPDIR");
  const std::string where = share ? "on " + std::string(share) : "local disk";
  const int holder = open(waiting.door.file("KELPO.DAT").c_str(), O_RDWR | O_CLOEXEC);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (holder < 0 || fcntl(holder, F_OFD_SETLK, &lk) != 0) return 1;
  Session held(waiting.options());
  OpenWatch dat(waiting.door.file("KELPO.DAT"));
  if (!held.expect("PAW A KEY!")) return 1;
  held.send(" ");
  if (!dat.wait_for_opens()) {
    std::printf("the door did not reach KELPO.DAT\n");
    return 1;
  }
  // The wait's own start (on a share every request to the file system's
  // daemon is a sleep) is not what is counted: the wait under way is.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  double at_prompt_rate = -1, local_rate = -1, held_rate = -1, reader_rate = -1;
  std::thread a([&] { at_prompt_rate = wakeups_per_second(prompt.pid(), prompt_s); });
  std::thread l([&] { local_rate = wakeups_per_second(local_prompt.pid(), prompt_s); });
  std::thread b([&] { held_rate = wakeups_per_second(held.pid(), held_s); });
  std::thread c([&] { reader_rate = wakeups_per_second(reader, held_s); });
  b.join();
  c.join();
  // The hang-up during the held-file wait: the line closed, the door ends.
  const double hang_up_at = monotonic_s();
  held.close_input();
  const int held_exit = held.wait(20000);
  const double hang_up_ms = (monotonic_s() - hang_up_at) * 1000.0;
  close(holder);
  a.join();
  l.join();
  prompt.close_input();
  prompt.wait(20000);
  kill(local_prompt.pid(), SIGTERM);
  local_prompt.wait(20000);
  if (write(quiet[1], "x", 1) != 1) {
  }
  waitpid(reader, nullptr, 0);

  std::printf("wake-ups a second (voluntary context switches of all threads; target at most 1):\n");
  auto row = [](const std::string& what, int seconds, double rate) {
    std::printf("  %-64s %6.2f\n", (what + ", over " + std::to_string(seconds) + " s:").c_str(),
                rate);
  };
  row("door at a key prompt", prompt_s, at_prompt_rate);
  row("door in local play at a key prompt (status line)", prompt_s, local_rate);
  row("door waiting for a held KELPO.DAT (" + where + ")", held_s, held_rate);
  row("anchor: a bare blocking read", held_s, reader_rate);
  std::printf(
      "hang-up during the held-file wait (%s): the door ended %.1f ms after the line closed "
      "(errorlevel %d, the file still held)\n",
      where.c_str(), hang_up_ms, held_exit);
  return 0;
}
