// load_run: many nodes visiting at once against one host directory, each a
// whole visit with an answer through the stand-in host; then checks that no
// record was torn or lost and prints the figures. Run by tools/load_run.sh.
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/shared_files.h"
#include "common/text.h"
#include "tests/support/run_program.h"
#include "tools/host_players.h"
#include "tools/host_visit.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One visit, in its own process; reports "ok <longest step ms> <host wait ms>"
// or "fail <where>" on the pipe.
// All visits type their answer at the same moment, so that their notes, news
// items and info reads meet: each says it is ready and waits for the start.
struct Barrier {
  int ready[2] = {-1, -1};
  int go[2] = {-1, -1};
};

void drive_visit(const std::string& standin, const std::string& host, const std::string& user,
                 int node, int out_fd, const Barrier& barrier) {
  RunOptions ro;
  ro.argv = {standin,        "visit",   "--host",   host,
             "--user",       user,      "--node",   std::to_string(node),
             "--keep-notes", "--plain", "--no-news"};
  ro.env = {"STANDIN_WAIT_STATS=1"};
  Session s(ro);
  int64_t longest = 0;
  std::string failed;
  bool first = true;
  auto step = [&](const char* text, const char* keys) {
    if (!failed.empty()) return;
    const auto t = Clock::now();
    if (!s.expect(text, 60000)) {
      failed = text;
      return;
    }
    // The first screen includes the start-up and the terminal detection; every
    // later gap is the door reading and writing the shared files for one key.
    if (!first) longest = std::max(longest, ms_since(t));
    first = false;
    if (keys) s.send(keys);
  };
  step("PAW A KEY!", " ");
  step("ake the TEST", "T");
  step("ay the fee", "P");
  step("Answer: ", nullptr);
  step("Answer: ", nullptr);
  if (failed.empty()) {
    char c = 'r';
    if (write(barrier.ready[1], &c, 1) != 1) failed = "barrier";
    pollfd p{barrier.go[0], POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0 || read(barrier.go[0], &c, 1) != 1) failed = "barrier";
    s.send("x\r");
  }
  step("PAW A KEY!", " ");
  step("Now returning to", nullptr);
  const int code = s.wait(60000);
  if (failed.empty() && code != 0) failed = "exit code " + std::to_string(code);
  int64_t host_wait = -1;
  const std::string& err = s.errors();
  std::size_t at = err.find("host longest wait ms=");
  if (at != std::string::npos) host_wait = std::atoll(err.c_str() + at + 21);
  char line[256];
  if (failed.empty()) {
    std::snprintf(line, sizeof line, "ok %lld %lld\n", static_cast<long long>(longest),
                  static_cast<long long>(host_wait));
  } else {
    std::snprintf(line, sizeof line, "fail %s\n", failed.c_str());
  }
  if (write(out_fd, line, std::strlen(line)) < 0) {
  }
}

// A fresh host directory and door directory under `work`, with `players`
// players of ample bones; gives the player list.
bool make_dirs(const std::string& door_exe, const std::string& work, int per_player, int players,
               std::vector<HostPlayer>& list) {
  // A fresh host directory and door directory.
  const std::string host = work + "host/", door_dir = work + "door/";
  if (std::system(("rm -rf '" + work + "host' '" + work + "door'").c_str()) != 0) return false;
  mkdir(work.c_str(), 0755);
  mkdir(host.c_str(), 0755);
  mkdir(door_dir.c_str(), 0755);
  if (std::system(("cp '" + door_exe + "' '" + door_dir + "KELPO.EXE'").c_str()) != 0) return false;
  put(door_dir + "KELPO.CFG", host + "\r\n" + std::to_string(per_player) + "\r\n1\r\n");
  put(host + "3RDPARTY.MNU", door_dir + "KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");
  put(host + "DOG.NWS", "");
  put(host + "DOG.EXE", "");
  for (int p = 0; p < players; ++p) {
    HostPlayer hp;
    hp.user_name = "Caller " + std::to_string(p + 1);
    hp.dog_name = "`#Pup" + std::to_string(p + 1);
    hp.notes_number = p + 1;
    hp.level = 1 + p % 5;
    hp.stats[stat_bones] = 100000;
    hp.stats[stat_fleas] = 10;
    list.push_back(hp);
  }
  if (!save_players(players_path(host), list)) return false;

  return true;
}

double children_cpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Starts `nodes` visits at once from node 2 on; gives the count that ended well.
int run_nodes(const std::string& standin, const std::string& host,
              const std::vector<HostPlayer>& list, int nodes, int64_t& longest_step,
              int64_t& host_wait) {
  Barrier barrier;
  if (pipe(barrier.ready) != 0 || pipe(barrier.go) != 0) return 0;
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < nodes; ++i) {
    int fds[2];
    if (pipe(fds) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      drive_visit(standin, host, list[static_cast<std::size_t>(i) % list.size()].user_name, 2 + i,
                  fds[1], barrier);
      _exit(0);
    }
    close(fds[1]);
    children.push_back({pid, fds[0]});
  }
  // Start them all once all stand at the answer line (or after a minute).
  int ready = 0;
  for (int waited = 0; ready < static_cast<int>(children.size()) && waited < 600; ++waited) {
    pollfd p{barrier.ready[0], POLLIN, 0};
    char buf[64];
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(barrier.ready[0], buf, sizeof buf);
      if (n > 0) ready += static_cast<int>(n);
    }
  }
  const std::string go(children.size(), 'g');
  if (write(barrier.go[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) return 0;
  for (int fd : {barrier.ready[0], barrier.ready[1], barrier.go[0], barrier.go[1]}) close(fd);
  int ok = 0;
  for (auto& [pid, fd] : children) {
    std::string report;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(n));
    close(fd);
    int status;
    waitpid(pid, &status, 0);
    long long step = 0, hw = 0;
    if (std::sscanf(report.c_str(), "ok %lld %lld", &step, &hw) == 2) {
      ++ok;
      longest_step = std::max<int64_t>(longest_step, step);
      host_wait = std::max<int64_t>(host_wait, hw);
    } else {
      std::printf("  a visit failed: %s", report.empty() ? "no report\n" : report.c_str());
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: load_run KELPO.EXE standin_host WORK_DIR [nodes] [visits_per_player]\n");
    return 2;
  }
  const std::string door_exe = argv[1], standin = argv[2];
  std::string work = argv[3];
  if (work.back() != '/') work += '/';
  const int nodes = argc > 4 ? std::atoi(argv[4]) : 64;
  const int per_player = argc > 5 ? std::atoi(argv[5]) : 2;
  const int players = (nodes + per_player - 1) / per_player;

  mkdir(work.c_str(), 0755);
  // Three visits alone first, one after the other: the cheapest is what a
  // visit costs without waiting.
  std::vector<HostPlayer> solo_list, list;
  if (!make_dirs(door_exe, work + "solo/", per_player, 3, solo_list)) return 1;
  double solo_cpu = 1e9;
  for (const HostPlayer& p : solo_list) {
    int64_t solo_step = 0, solo_wait = 0;
    const double before = children_cpu();
    if (run_nodes(standin, work + "solo/host/", {p}, 1, solo_step, solo_wait) != 1) {
      std::printf("a visit alone failed\n");
      return 1;
    }
    solo_cpu = std::min(solo_cpu, children_cpu() - before);
  }

  if (!make_dirs(door_exe, work, per_player, players, list)) return 1;
  const std::string host = work + "host/", door_dir = work + "door/";
  std::printf("load run: %d nodes, %d players, %d visits each, host %s\n", nodes, players,
              per_player, host.c_str());
  const auto start = Clock::now();
  int64_t longest_step = 0, host_wait = 0;
  const double cpu1 = children_cpu();
  const int ok = run_nodes(standin, host, list, nodes, longest_step, host_wait);
  const int64_t wall = ms_since(start);
  const double cpu = children_cpu() - cpu1;

  // The checks.
  int faults = 0;
  auto fault = [&](const std::string& what) {
    ++faults;
    std::printf("  FAULT: %s\n", what.c_str());
  };
  int notes_total = 0;
  for (int p = 0; p < players; ++p) {
    const int visits = nodes / players + (p < nodes % players ? 1 : 0);
    const std::string bytes = slurp(host + "NOTE." + std::to_string(p + 1));
    std::size_t torn = 0;
    std::vector<HostNote> notes = parse_notes(bytes, torn);
    notes_total += static_cast<int>(notes.size());
    if (torn) fault("NOTE." + std::to_string(p + 1) + " ends in a torn record");
    if (static_cast<int>(notes.size()) != visits) {
      fault("NOTE." + std::to_string(p + 1) + " holds " + std::to_string(notes.size()) +
            " notes for " + std::to_string(visits) + " visits");
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const uint8_t* r = reinterpret_cast<const uint8_t*>(bytes.data()) + i * kNoteRecordSize;
      if (r[0] != 0 || r[1] != 0 ||
          notes[i].heading.rfind("Rustwag's BARKADEMY`%: NEWS FLASH!", 0) != 0) {
        fault("NOTE." + std::to_string(p + 1) + " record " + std::to_string(i + 1) +
              " is not whole");
      }
    }
  }
  const std::string news = slurp(host + "DOG.NWS");
  int items = 0;
  {
    std::istringstream in(news);
    std::string l1, l2;
    const std::string sep(kNewsSeparator);
    while (std::getline(in, l1)) {
      if (!std::getline(in, l2)) l2 = "(missing)";
      trim_line_end(l1);
      trim_line_end(l2);
      const bool whole = l1.rfind("`!", 0) == 0 && l1.size() >= 3 &&
                         l1.compare(l1.size() - 3, 3, "`!!") == 0 && l2 == sep;
      if (!whole) fault("news item " + std::to_string(items + 1) + " is not whole: " + l1);
      ++items;
    }
    if (!news.empty() && news.back() != '\n') fault("DOG.NWS does not end in a line end");
  }
  if (items != ok)
    fault("DOG.NWS holds " + std::to_string(items) + " items for " + std::to_string(ok) +
          " visits");
  const std::string dat = slurp(door_dir + "KELPO.DAT");
  std::map<std::string, int> turns;
  if (dat.size() % 41 != 0) fault("KELPO.DAT is not whole 41-byte records");
  for (std::size_t off = 0; off + 41 <= dat.size(); off += 41) {
    const uint8_t* r = reinterpret_cast<const uint8_t*>(dat.data()) + off;
    const std::string name = upper_ascii(get_field(r, 37));
    if (turns.count(name)) fault("KELPO.DAT holds two records for " + name);
    turns[name] = get_le16(r + 39);
  }
  for (int p = 0; p < players; ++p) {
    const int visits = nodes / players + (p < nodes % players ? 1 : 0);
    const std::string name = upper_ascii(list[static_cast<std::size_t>(p)].user_name);
    if (turns[name] != visits) {
      fault("KELPO.DAT gives " + name + " " + std::to_string(turns[name]) + " turns for " +
            std::to_string(visits) + " visits");
    }
  }
  if (ok != nodes) fault(std::to_string(nodes - ok) + " runs lost");

  std::printf("visits completed:          %d of %d\n", ok, nodes);
  std::printf("notes written:             %d (whole 715-byte records)\n", notes_total);
  std::printf("news items:                %d\n", items);
  std::printf("KELPO.DAT records:         %zu\n", dat.size() / 41);
  std::printf("wall time:                 %.2f s\n", static_cast<double>(wall) / 1000.0);
  std::printf("longest host wait (file):  %lld ms\n", static_cast<long long>(host_wait));
  std::printf("longest key-to-screen gap: %lld ms (bounds the door's longest wait)\n",
              static_cast<long long>(longest_step));
  std::printf("processor time, all runs:  %.2f s (%.1f ms per visit; a visit alone %.1f ms)\n", cpu,
              cpu * 1000.0 / std::max(1, nodes), solo_cpu * 1000.0);
  std::printf("processor time waiting:    %.2f s (all runs minus %d of the cheapest lone visit)\n",
              std::max(0.0, cpu - nodes * solo_cpu), nodes);
  std::printf("result:                    %s\n", faults == 0 ? "nothing lost or torn" : "FAULTS");
  return faults == 0 ? 0 : 1;
}
