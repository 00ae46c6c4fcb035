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

// How the nodes are run and where their files are checked.
struct RunPlan {
  // Words put before every odd node's stand-in host, so that half of the nodes
  // run on a second client of a shared file system (standing for a second
  // machine); empty: all on this one.
  std::vector<std::string> second;
  // Where the files are read back for the checks: the work folder itself, or
  // the same folder as the file system's server stores it.
  std::string check_dir;
  // A turns race: every node plays the same player, who has this many turns a
  // day; 0 for the ordinary load run.
  int race_turns = 0;
  int rounds = 1;
  // Bytes of whole news items DOG.NWS holds before the run (--news-bytes): a
  // long-lived host's news, which adding an item must not have to read.
  int64_t news_bytes = 0;
  int news_items_before = 0;
};
RunPlan plan;

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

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

bool wait_for_start(const Barrier& barrier) {
  char c = 'r';
  if (write(barrier.ready[1], &c, 1) != 1) return false;
  pollfd p{barrier.go[0], POLLIN, 0};
  return poll(&p, 1, 60000) > 0 && read(barrier.go[0], &c, 1) == 1;
}

void drive_visit(const std::string& standin, const std::string& host, const std::string& user,
                 int node, int out_fd, const Barrier& barrier) {
  RunOptions ro;
  ro.argv = {standin,        "visit",   "--host",   host,
             "--user",       user,      "--node",   std::to_string(node),
             "--keep-notes", "--plain", "--no-news"};
  if (node % 2 == 1 && !plan.second.empty()) {
    ro.program = plan.second[0];
    ro.argv.insert(ro.argv.begin(), plan.second.begin(), plan.second.end());
  }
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
  bool turned_away = false;
  if (plan.race_turns > 0) {
    // The race: all nodes stand at the title and go on together into the
    // check of the day's turns.
    if (!s.expect("PAW A KEY!", 60000)) failed = "PAW A KEY!";
    if (failed.empty() && !wait_for_start(barrier)) failed = "barrier";
    first = false;
    if (failed.empty()) s.send(" ");
    const int which = failed.empty() ? s.expect_any({"ake the TEST", "Maximum turns"}, 60000) : -1;
    if (which < 0 && failed.empty()) failed = "turn check";
    if (which == 0) s.send("T");
    turned_away = which == 1;
  } else {
    step("PAW A KEY!", " ");
    step("ake the TEST", "T");
  }
  if (turned_away) {
    s.send(" ");
    step("Now returning to", nullptr);
    const int code = s.wait(60000);
    char line[64];
    if (failed.empty() && code == 0) {
      std::snprintf(line, sizeof line, "away\n");
    } else {
      std::snprintf(line, sizeof line, "fail %s %d\n", failed.c_str(), code);
    }
    if (write(out_fd, line, std::strlen(line)) < 0) {
    }
    return;
  }
  step("ay the fee", "P");
  step("Answer: ", nullptr);
  step("Answer: ", nullptr);
  if (failed.empty()) {
    if (plan.race_turns == 0 && !wait_for_start(barrier)) failed = "barrier";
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
    // The end of what the stand-in host and the door said shows why.
    std::string said =
        s.errors().size() > 120 ? s.errors().substr(s.errors().size() - 120) : s.errors();
    for (char& c : said)
      if (c == '\n' || c == '\r') c = ' ';
    std::snprintf(line, sizeof line, "fail %s (node %d%s%s)\n", failed.c_str(), node,
                  said.empty() ? "" : ": ", said.c_str());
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
  {
    std::string news;
    int items = 0;
    const std::string item =
        std::string("`!An old item of this host`!!\r\n") + std::string(kNewsSeparator) + "\r\n";
    while (static_cast<int64_t>(news.size() + item.size()) <= plan.news_bytes) {
      news += item;
      ++items;
    }
    put(host + "DOG.NWS", news);
    plan.news_items_before = items;
  }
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
              int64_t& host_wait, int* turned_away = nullptr) {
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
    } else if (report == "away\n" && turned_away) {
      ++*turned_away;
    } else {
      std::printf("  a visit failed: %s", report.empty() ? "no report\n" : report.c_str());
    }
  }
  return ok;
}

// The turns race: `nodes` runs of one player who has `turns` turns a day, all
// at the check of the day's turns at once, in a fresh folder each round.
// Exactly `turns` must be let in, and the files must show it.
int race(const std::string& door_exe, const std::string& standin, const std::string& work,
         int nodes, int turns, int rounds) {
  int faults = 0;
  auto fault = [&](const std::string& what) {
    ++faults;
    std::printf("  FAULT: %s\n", what.c_str());
  };
  const std::string check = plan.check_dir.empty() ? work : plan.check_dir;
  std::printf("turns race: %d nodes of one player with %d turns a day, %d rounds%s\n", nodes, turns,
              rounds, plan.second.empty() ? "" : ", odd nodes on the second client");
  for (int r = 1; r <= rounds; ++r) {
    std::vector<HostPlayer> list;
    if (!make_dirs(door_exe, work, turns, 1, list)) return 1;
    int64_t longest_step = 0, host_wait = 0;
    int away = 0;
    const auto start = Clock::now();
    const int in = run_nodes(standin, work + "host/", list, nodes, longest_step, host_wait, &away);
    const int64_t wall = ms_since(start);
    const std::string bytes = slurp(check + "host/NOTE.1");
    std::size_t torn = 0;
    const std::vector<HostNote> notes = parse_notes(bytes, torn);
    int whole = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const uint8_t* n = reinterpret_cast<const uint8_t*>(bytes.data()) + i * kNoteRecordSize;
      if (n[0] == 0 && n[1] == 0 &&
          notes[i].heading.rfind("Rustwag's BARKADEMY`%: NEWS FLASH!", 0) == 0)
        ++whole;
    }
    const std::string dat = slurp(check + "door/KELPO.DAT");
    int stored = -1;
    std::string name;
    if (dat.size() >= 41) {
      const uint8_t* rec = reinterpret_cast<const uint8_t*>(dat.data());
      name = get_field(rec, 37);
      stored = get_le16(rec + 39);
    }
    std::printf(
        "  round %d: let in %d of %d, turned away %d; KELPO.DAT %zu record(s), turns %d; "
        "notes %zu (%d whole); %.2f s\n",
        r, in, nodes, away, dat.size() / 41, stored, notes.size(), whole,
        static_cast<double>(wall) / 1000.0);
    if (in != turns) fault(std::to_string(in) + " let in, not " + std::to_string(turns));
    if (in + away != nodes) fault(std::to_string(nodes - in - away) + " runs failed");
    if (dat.size() != 41 || stored != turns || upper_ascii(name) != upper_ascii(list[0].user_name))
      fault("KELPO.DAT is not one record with " + std::to_string(turns) + " turns");
    if (torn || whole != static_cast<int>(notes.size()) || whole != in)
      fault("NOTE.1 holds " + std::to_string(whole) + " whole notes of " +
            std::to_string(notes.size()) + (torn ? " and a torn one" : "") + " for " +
            std::to_string(in) + " visits");
  }
  std::printf("race result:               %s\n",
              faults == 0 ? "exactly as many let in as turns" : "FAULTS");
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 < argc && a == "--second") {
      plan.second = split_words(argv[++i]);
    } else if (i + 1 < argc && a == "--check") {
      plan.check_dir = argv[++i];
      if (plan.check_dir.back() != '/') plan.check_dir += '/';
    } else if (i + 1 < argc && a == "--race") {
      plan.race_turns = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--rounds") {
      plan.rounds = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--news-bytes") {
      plan.news_bytes = std::atoll(argv[++i]);
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 3) {
    std::fprintf(stderr,
                 "usage: load_run KELPO.EXE standin_host WORK_DIR [nodes] [visits_per_player]\n"
                 "         [--second WORDS] [--check DIR] [--race TURNS --rounds N]\n"
                 "         [--news-bytes N]\n");
    return 2;
  }
  // Whole paths: a program on the second client starts in another folder.
  auto whole = [](const std::string& path) {
    char* full = realpath(path.c_str(), nullptr);
    std::string out = full ? full : path;
    std::free(full);
    return out;
  };
  const std::string door_exe = whole(args[0]), standin = whole(args[1]);
  mkdir(args[2].c_str(), 0755);
  std::string work = whole(args[2]);
  if (work.back() != '/') work += '/';
  const int nodes = args.size() > 3 ? std::atoi(args[3].c_str()) : 64;
  const int per_player = args.size() > 4 ? std::atoi(args[4].c_str()) : 2;
  const int players = (nodes + per_player - 1) / per_player;

  mkdir(work.c_str(), 0755);
  if (plan.race_turns > 0)
    return race(door_exe, standin, work, nodes, plan.race_turns, plan.rounds);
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
  const std::string host = work + "host/";
  const std::string check = plan.check_dir.empty() ? work : plan.check_dir;
  const std::string check_host = check + "host/", check_door = check + "door/";
  std::printf("load run: %d nodes, %d players, %d visits each, host %s%s\n", nodes, players,
              per_player, host.c_str(),
              plan.second.empty() ? "" : ", odd nodes on the second client");
  if (!plan.check_dir.empty()) std::printf("files checked in %s\n", check.c_str());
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
    const std::string bytes = slurp(check_host + "NOTE." + std::to_string(p + 1));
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
  const std::string news = slurp(check_host + "DOG.NWS");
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
  items -= plan.news_items_before;
  if (items != ok)
    fault("DOG.NWS holds " + std::to_string(items) + " new items for " + std::to_string(ok) +
          " visits");
  const std::string dat = slurp(check_door + "KELPO.DAT");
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
