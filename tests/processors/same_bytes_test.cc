// The door built for other processors (arm64, armhf, big-endian s390x), run
// under qemu's user-mode emulator beside this machine's own build: the same
// scripted visits on the same frozen clocks must leave every shared file and
// every byte the caller saw exactly as the native door does, and doors of two
// processors sharing one host folder at once must keep one daily limit.
//
// The other processors' doors come from KELPO_OTHER_DOORS (scripts/build-cross.sh
// sets it): entries separated by ";", each NAME,DOOR,EMULATOR,ROOT, e.g.
// arm64,/src/build-cross/arm64/door/KELPO.EXE,qemu-aarch64,/usr/aarch64-linux-gnu
// ROOT is the folder qemu takes as the emulated root for the loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tools.h"
#include "tests/support/visit_draws.h"
#include "tools/host_players.h"
#include "tools/host_visit.h"

namespace {

struct Processor {
  std::string name, door, emulator, root;
};

std::vector<Processor> other_processors() {
  std::vector<Processor> list;
  const char* env = std::getenv("KELPO_OTHER_DOORS");
  std::stringstream entries(env ? env : "");
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    std::stringstream fields(entry);
    Processor p;
    if (std::getline(fields, p.name, ',') && std::getline(fields, p.door, ',') &&
        std::getline(fields, p.emulator, ',') && std::getline(fields, p.root, ',')) {
      list.push_back(p);
    }
  }
  return list;
}

void PrintTo(const Processor& p, std::ostream* os) {
  *os << p.name;
}

// This machine's own door: no emulator.
Processor native_processor() {
  return {"native", KELPO_EXE, "", ""};
}

// A day of its own, far from any real date: every visit's clock stands at one
// second of it, so all of them count against one day's limit.
constexpr int64_t kDay = 1799020800;  // 2027-01-04 00:00:00 UTC
// A later day, past the last second a 32-bit count of seconds holds, where
// a new day's limit begins on every processor.
constexpr int64_t kLaterDay = 2214086400;  // 2040-02-29 00:00:00 UTC

// The first second of `day` from `after` on whose draws satisfy `want`.
int64_t second_where(bool (*want)(const VisitDraws&), int64_t after, int64_t day) {
  for (int64_t e = std::max(after, day); e < day + 86400; ++e) {
    if (want(draws_for_seed(static_cast<uint16_t>(e & 0xFFFF)))) return e;
  }
  ADD_FAILURE() << "no second of the day gives the wanted draws";
  return day;
}

std::string clock_text(int64_t epoch) {
  char text[32];
  const time_t t = static_cast<time_t>(epoch);
  tm utc{};
  gmtime_r(&t, &utc);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// The words that start one door with its wall clock standing at `epoch`
// (waits and pauses on the real monotonic clock). Under qemu the clock library
// is loaded into the emulator, which asks the host's clock for the guest, and
// -U keeps it from the guest's own loader. argv[0] of the door is `as`, so it
// finds its folder there whatever file it is run from.
std::string start_line(const Processor& p, const std::string& as, const std::string& node) {
  if (p.emulator.empty()) return "exec -a " + as + " '" + p.door + "' " + node;
  return "exec '" + p.emulator + "' -0 " + as + " -U LD_PRELOAD -L '" + p.root + "' '" + p.door +
         "' " + node;
}
void write_script(const std::string& path, const std::string& body) {
  std::ofstream(path, std::ios::binary) << "#!/bin/bash\n" << body;
  chmod(path.c_str(), 0755);
}
std::string clock_settings(int64_t epoch) {
  return std::string("export TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME='") +
         clock_text(epoch) + "' LD_PRELOAD='" + kFaketimeLibrary + "'\n";
}

HostPlayer player(const std::string& user, int notes, int level, int64_t bones, int64_t bank) {
  HostPlayer p;
  p.user_name = user;
  p.dog_name = "`#Biscuit";
  p.notes_number = notes;
  p.level = level;
  p.stats[stat_bones] = bones;
  p.stats[stat_fleas] = 6;
  p.stats[stat_bank] = bank;
  p.stats[stat_max_hit_points] = 10;
  p.stats[stat_hit_points] = 10;
  return p;
}

// A host folder with the door installed: <root>dogworld/ and its kelpo/, the
// door started from the menu through RUN.SH, which sets the clock and picks
// the processor.
struct Installation {
  TempDir dir;
  std::string host, door_dir;
  explicit Installation(int turns) {
    host = dir.path() + "dogworld/";
    door_dir = host + "kelpo/";
    dir.write("dogworld/kelpo/KELPO.CFG", host + "\r\n" + std::to_string(turns) + "\r\n1\r\n");
    dir.write("dogworld/DOG.EXE", "");
    dir.write("dogworld/DOG.NWS", "");
    dir.write("dogworld/3RDPARTY.MNU",
              door_dir + "RUN.SH " + door_dir + "KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");
    // The sysop's bank: every answer is "Bone", so the right answer's rest is "one".
    std::string q, a;
    for (int i = 1; i <= 25; ++i) {
      q += "What does a dog bury, number " + std::to_string(i) + "\r\n";
      a += "Bone\r\n";
    }
    dir.write("dogworld/kelpo/QUESTION.DAT", q);
    dir.write("dogworld/kelpo/ANSWER.DAT", a);
  }
  void add(const std::vector<HostPlayer>& players) const {
    save_players(players_path(host), players);
  }
  // One processor for every node.
  void run_on(const Processor& p, int64_t epoch) const {
    write_script(door_dir + "RUN.SH",
                 clock_settings(epoch) + start_line(p, "\"$1\"", "\"$2\"") + "\n");
  }
  // Even nodes on `even`, odd nodes on `odd`.
  void run_mixed(const Processor& even, const Processor& odd, int64_t epoch) const {
    write_script(door_dir + "RUN.SH", clock_settings(epoch) + "case \"$2\" in\n  *[02468]) " +
                                          start_line(even, "\"$1\"", "\"$2\"") + " ;;\n  *) " +
                                          start_line(odd, "\"$1\"", "\"$2\"") + " ;;\nesac\n");
  }
  RunOptions visit(const std::string& user, int node) const {
    RunOptions o;
    o.argv = {STANDIN_HOST,         "visit",  "--host", host,      "--user",      user, "--node",
              std::to_string(node), "--utf8", "no",     "--plain", "--keep-notes"};
    o.env = {"ASAN_OPTIONS=verify_asan_link_order=0"};
    return o;
  }
};

// One scripted visit: what the caller does, and when.
struct Step {
  const char* user;
  int node;
  bool (*want)(const VisitDraws&);  // the draws its clock second must give
  enum { kRight, kWrong, kTurnedAway } play;
  int64_t day = kDay;  // the day of that second
};

bool any(const VisitDraws&) {
  return true;
}
const Step kScript[] = {
    {"Mara Quill", 2, [](const VisitDraws& d) { return d.reward_kind == 1; },
     Step::kRight},  // max hit point
    {"Mara Quill", 3, [](const VisitDraws& d) { return d.reward_kind == 2; },
     Step::kRight},  // agility
    {"mara quill", 2, [](const VisitDraws& d) { return d.reward_kind == 3; },
     Step::kRight},                             // fewer fleas
    {"Mara Quill", 3, any, Step::kTurnedAway},  // the fourth of three turns
    {"Tom Birch", 3, [](const VisitDraws& d) { return d.reward_kind == 4 && d.extra != 1; },
     Step::kRight},
    {"Tom Birch", 2, [](const VisitDraws& d) { return d.reward_kind == 4 && d.extra == 1; },
     Step::kRight},  // the jackpot
    {"Tom Birch", 3, [](const VisitDraws& d) { return d.reward_kind == 5; },
     Step::kRight},                      // alley fight
    {"Ida Fenn", 2, any, Step::kWrong},  // fleas
    // The first of the new day's turns for the player turned away above.
    {"Mara Quill", 3, [](const VisitDraws& d) { return d.reward_kind == 1; }, Step::kRight,
     kLaterDay},
};

// Plays one visit on the standing clock; gives every byte the caller saw. A
// visit that goes otherwise than scripted fails here, naming the processor,
// and is hung up on.
std::string play(const Installation& in, const Step& step, const std::string& processor) {
  Session s(in.visit(step.user, step.node));
  auto reached = [&](const char* text) {
    if (s.expect(text)) return true;
    ADD_FAILURE() << processor << ", " << step.user << " on node " << step.node << ": no \"" << text
                  << "\" in\n"
                  << s.output() << s.errors();
    return false;
  };
  const bool right = step.play == Step::kRight;
  bool ok = reached("PAW A KEY!");
  if (ok) s.send(" ");
  if (ok && step.play == Step::kTurnedAway) {
    ok = reached("Maximum turns for today!");
  } else if (ok) {
    ok = reached("ake the TEST!");
    if (ok) s.send("T");
    ok = ok && reached("ay the fee");
    if (ok) s.send("P");
    ok = ok && reached("Answer: ") && reached("Answer: ");
    if (ok) s.send(right ? "one\r" : "ish\r");
  }
  ok = ok && reached("PAW A KEY!");
  if (ok) s.send(" ");
  ok = ok && reached("The module ended with errorlevel 0");
  if (!ok) s.close_input();
  const int code = s.wait();
  if (ok) {
    EXPECT_EQ(code, 0) << processor;
  }
  return s.output();
}

// Every file under the installation, by its path inside it, with the
// installation's own folder in its bytes put as "<root>/" (the settings and the
// menu name it); the door's start script and the link to the door are left out.
std::map<std::string, std::string> files_of(const Installation& in) {
  std::map<std::string, std::string> files;
  const std::string root = in.dir.path();
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string rel = e.path().string().substr(root.size());
    if (rel == "dogworld/kelpo/RUN.SH") continue;
    files[rel] = in.dir.read(rel);
  }
  return files;
}
std::string with_root_named(std::string bytes, const std::string& root) {
  for (std::size_t at = bytes.find(root); at != std::string::npos; at = bytes.find(root, at))
    bytes.replace(at, root.size(), "<root>/");
  return bytes;
}

// Empty when equal; else where the first difference lies.
std::string first_difference(const std::string& what, const std::string& want,
                             const std::string& got, const std::string& name) {
  if (want == got) return "";
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  char detail[160];
  auto byte = [](const std::string& s, std::size_t i) {
    return i < s.size() ? std::to_string(static_cast<unsigned char>(s[i])) : std::string("end");
  };
  std::snprintf(detail, sizeof detail,
                " differs at offset %zu (%zu and %zu bytes long): native %s, ", at, want.size(),
                got.size(), byte(want, at).c_str());
  return what + detail + name + " " + byte(got, at);
}

// The whole script in a fresh installation on one processor: the caller's
// bytes of each visit, then every file once the host has applied the notes.
struct Played {
  std::vector<std::string> caller;
  std::map<std::string, std::string> files;
  std::string notes_applied;
};
Played play_script(const Processor& p) {
  Installation in(3);
  in.add({player("Mara Quill", 7, 3, 50000, 1000), player("Tom Birch", 8, 3, 50000, 1000),
          player("Ida Fenn", 9, 2, 50000, 1000)});
  Played out;
  int64_t after = kDay;
  for (const Step& step : kScript) {
    const int64_t epoch = second_where(step.want, after, step.day);
    after = epoch + 1;
    in.run_on(p, epoch);
    out.caller.push_back(with_root_named(play(in, step, p.name), in.dir.path()));
  }
  // The notes as the door wrote them are part of the files; the host then
  // applies them, which puts their figures into the players file.
  out.files = files_of(in);
  for (const char* user : {"Mara Quill", "Tom Birch", "Ida Fenn"}) {
    RunOptions o;
    o.argv = {STANDIN_HOST, "notes", "--host", in.host, "--user", user, "--plain"};
    out.notes_applied += run_program(o).output;
  }
  out.files["dogworld/PLAYERS.TXT (notes applied)"] = in.dir.read("dogworld/PLAYERS.TXT");
  for (auto& [name, bytes] : out.files) bytes = with_root_named(bytes, in.dir.path());
  return out;
}

class SameBytes : public testing::TestWithParam<Processor> {};

TEST_P(SameBytes, EveryVisitLeavesTheSameFilesAndScreens) {
  ASSERT_TRUE(installed(kFaketimeTool));
  const Processor& other = GetParam();
  ASSERT_TRUE(installed(other.door));
  Played want, got;
  // Both at once: each run takes as long as its clock pauses.
  std::thread native([&] { want = play_script(native_processor()); });
  got = play_script(other);
  native.join();

  ASSERT_EQ(got.caller.size(), want.caller.size());
  for (std::size_t i = 0; i < want.caller.size(); ++i) {
    const std::string d = first_difference("the caller's bytes of visit " + std::to_string(i + 1),
                                           want.caller[i], got.caller[i], other.name);
    EXPECT_EQ(d, "");
  }
  for (const auto& [name, bytes] : want.files) {
    auto it = got.files.find(name);
    if (it == got.files.end()) {
      ADD_FAILURE() << name << " is missing on " << other.name;
      continue;
    }
    EXPECT_EQ(first_difference(name, bytes, it->second, other.name), "");
  }
  for (const auto& [name, bytes] : got.files) {
    EXPECT_TRUE(want.files.count(name)) << name << " is only on " << other.name;
  }
  EXPECT_EQ(first_difference("the host's notes screens", want.notes_applied, got.notes_applied,
                             other.name),
            "");
  // The script did what it says: three players' notes, news, the daily limit.
  for (const char* f : {"dogworld/NOTE.7", "dogworld/NOTE.8", "dogworld/NOTE.9"})
    EXPECT_TRUE(want.files.count(f)) << f;
  EXPECT_EQ(want.files["dogworld/NOTE.7"].size(), 4 * kNoteRecordSize);
  EXPECT_EQ(want.files["dogworld/NOTE.8"].size(), 3 * kNoteRecordSize);
  EXPECT_NE(want.caller[3].find("Maximum turns for today!"), std::string::npos);
  EXPECT_NE(want.notes_applied.find("hit the jackpot"), std::string::npos) << want.notes_applied;
  // The later day began afresh: its one record is the only one kept.
  EXPECT_EQ(want.files["dogworld/kelpo/KELPO.DAT"].size(), 41u);
  EXPECT_NE(want.caller.back().find("ake the TEST!"), std::string::npos);
  EXPECT_TRUE(want.files.count("dogworld/NODE2/DOOR.SYS"));
  EXPECT_TRUE(want.files.count("dogworld/NODE3/DOOR.SYS"));
}

INSTANTIATE_TEST_SUITE_P(Processors, SameBytes, testing::ValuesIn(other_processors()),
                         [](const testing::TestParamInfo<Processor>& i) { return i.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SameBytes);

TEST(OtherProcessors, AreNamed) {
  EXPECT_FALSE(other_processors().empty())
      << "KELPO_OTHER_DOORS names no door of another processor (scripts/build-cross.sh sets it)";
}

// Nodes of two processors on one host folder at once: every player tries on
// six nodes at the same moment, three of each processor, and gets in on
// exactly turns_per_day of them. The limit is above what one processor's nodes
// alone can reach, so a daily record that one processor writes and the other
// misreads cannot pass unseen.
TEST(MixedNodes, EachPlayerGetsExactlyTheDailyTurns) {
  ASSERT_TRUE(installed(kFaketimeTool));
  const std::vector<Processor> others = other_processors();
  ASSERT_FALSE(others.empty());
  const char* wanted = std::getenv("KELPO_MIXED_WITH");
  Processor other = others.front();
  for (const Processor& p : others)
    if (wanted && p.name == wanted) other = p;

  constexpr int kTurns = 4, kNodes = 6;
  const std::vector<std::string> users = {"Mara Quill", "Tom Birch", "Ida Fenn"};
  Installation in(kTurns);
  std::vector<HostPlayer> players;
  for (std::size_t i = 0; i < users.size(); ++i)
    players.push_back(player(users[i], 7 + static_cast<int>(i), 1, 50000, 0));
  in.add(players);
  in.run_mixed(native_processor(), other, kDay + 43200);

  // Node n visits every player once, starting at a different one, so that at
  // each moment several nodes of both processors ask for the same record.
  std::vector<std::map<std::string, int>> let_in(kNodes);
  std::vector<std::thread> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.emplace_back([&, n] {
      for (std::size_t k = 0; k < users.size(); ++k) {
        const std::string& user = users[(n + k) % users.size()];
        Session s(in.visit(user, 2 + n));
        if (!s.expect("PAW A KEY!", 30000)) {
          ADD_FAILURE() << "node " << 2 + n << ": " << s.output() << s.errors();
          return;
        }
        s.send(" ");
        const int which = s.expect_any({"ake the TEST!", "Maximum turns for today!"}, 30000);
        EXPECT_NE(which, -1) << s.output();
        if (which == 0) {
          ++let_in[n][user];
          s.send("R");  // leave the front room: the turn is used
        } else {
          EXPECT_TRUE(s.expect("PAW A KEY!", 30000)) << s.output();
          s.send(" ");
        }
        EXPECT_TRUE(s.expect("The module ended with errorlevel 0", 30000)) << s.output();
        EXPECT_EQ(s.wait(30000), 0);
      }
    });
  }
  for (std::thread& t : nodes) t.join();

  const std::string daily = in.dir.read("dogworld/kelpo/KELPO.DAT");
  ASSERT_EQ(daily.size(), users.size() * 41) << "one record per player";
  for (const std::string& user : users) {
    int total = 0;
    for (const auto& node : let_in) {
      auto it = node.find(user);
      total += it == node.end() ? 0 : it->second;
    }
    EXPECT_EQ(total, kTurns) << user << " (with " << other.name << ")";
  }
  for (std::size_t r = 0; r < users.size(); ++r) {
    // After the 37-byte name: the day and the turns, little-endian 16-bit numbers.
    const unsigned char* rec = reinterpret_cast<const unsigned char*>(daily.data()) + r * 41;
    EXPECT_EQ(rec[37] | rec[38] << 8, 4) << "record " << r + 1;
    EXPECT_EQ(rec[39] | rec[40] << 8, kTurns) << "record " << r + 1;
  }
}

}  // namespace
