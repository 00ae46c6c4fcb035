// The host directory fixture and the clock search; see host_fixture.h.
#include "tests/host/host_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tests/support/tools.h"
#include "tools/host_visit.h"

// Tries seconds one by one. The 200000 second window covers all 65536 seeds more than three times,
// so nullopt means that no seed satisfies `want`.
std::optional<int64_t> find_epoch(bool (*want)(const VisitDraws&), int64_t from) {
  for (int64_t e = from; e < from + 200000; ++e) {
    // Only the low 16 bits count: 1767261600 gives seed 17824, and the same draws come round again
    // 65536 seconds later.
    if (want(draws_for_seed(static_cast<uint16_t>(e & 0xFFFF)))) return e;
  }
  return std::nullopt;
}

std::vector<std::string> faketime_env() {
  const char* old = std::getenv("ASAN_OPTIONS");
  // Options already set are kept in front, joined by a colon: "detect_leaks=0" becomes
  // "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0".
  return {std::string("ASAN_OPTIONS=") + (old ? std::string(old) + ":" : "") +
          "verify_asan_link_order=0"};
}

HostDir::HostDir(int turns, int news) {
  host_ = dir_.path() + "dogworld/";
  door_ = host_ + "kelpo/";
  dir_.write("dogworld/kelpo/KELPO.CFG",
             host_ + "\r\n" + std::to_string(turns) + "\r\n" + std::to_string(news) + "\r\n");
  dir_.write("dogworld/DOG.EXE", "");
  dir_.write("dogworld/DOG.NWS", "");
  dir_.write("dogworld/3RDPARTY.MNU", door_ + "KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");
  // The door finds its directory from the path it is started by.
  if (symlink(KELPO_EXE, (door_ + "KELPO.EXE").c_str()) != 0) std::abort();
}

std::string faketime_script(const std::string& dir, int64_t epoch) {
  // The door's wall clock stands still at `epoch` (its seed is that second's
  // however long the start takes); waits and sleeps run on the real monotonic
  // clock. A small script carries the clock's setting, since the menu line is
  // split at blanks.
  char frozen_at[32];
  const time_t t = static_cast<time_t>(epoch);
  tm utc{};
  // Broken down as UTC to agree with TZ=UTC in the script; local time here would shift the door's
  // clock by the zone's offset.
  gmtime_r(&t, &utc);
  // A plain date, without a leading "@", is what makes the clock library hold the time still.
  // 1767261600 becomes "2026-01-01 10:00:00".
  std::strftime(frozen_at, sizeof frozen_at, "%Y-%m-%d %H:%M:%S", &utc);
  const std::string path = dir + "FAKETIME.SH";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) std::abort();
  // The clock library is loaded into the door itself rather than through the
  // faketime command, whose semaphore and shared memory, named by its process
  // id, a killed run leaves behind for a later one of the same id to trip on.
  std::fprintf(f,
               "#!/bin/sh\nTZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 LD_PRELOAD='%s' "
               "FAKETIME='%s' exec \"$@\"\n",
               kFaketimeLibrary, frozen_at);
  std::fclose(f);
  // fopen creates the file without execute permission, which the menu command needs.
  chmod(path.c_str(), 0755);
  return path;
}

// Replaces the whole menu file, and the new line stays in force until the menu is written again.
void HostDir::door_under_faketime(int64_t epoch) const {
  dir_.write("dogworld/3RDPARTY.MNU", faketime_script(door_, epoch) + " " + door_ +
                                          "KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");
}

void HostDir::add_player(const HostPlayer& p) const {
  std::vector<HostPlayer> list = load_players(players_path(host_));
  list.push_back(p);
  save_players(players_path(host_), list);
}

HostPlayer HostDir::player(const std::string& user) const {
  std::vector<HostPlayer> list = load_players(players_path(host_));
  HostPlayer* p = find_player(list, user);
  // An unknown user gives a default HostPlayer. The record is returned by value because `p` points
  // into the local list.
  return p ? *p : HostPlayer{};
}

void HostDir::write_bone_bank() const {
  std::string q, a;
  for (int i = 1; i <= 25; ++i) {
    // The number in the text lets start_at_question tell which question was drawn, so this wording
    // must match the prefix it searches for.
    q += "What does a dog bury, number " + std::to_string(i) + "\r\n";
    a += "Bone\r\n";
  }
  dir_.write("dogworld/kelpo/QUESTION.DAT", q);
  dir_.write("dogworld/kelpo/ANSWER.DAT", a);
}

// Only prepares the options and starts nothing, but with `epoch` it rewrites the menu file at
// once.
RunOptions HostDir::visit(const std::string& user, int node, bool pty, std::optional<int64_t> epoch,
                          const std::vector<std::string>& extra) const {
  RunOptions o;
  if (epoch) {
    door_under_faketime(*epoch);
    o.env = faketime_env();
  } else {
    o.faketime = kFastClock;
  }
  for (const std::string& w :
       std::vector<std::string>{STANDIN_HOST, "visit", "--host", host_, "--user", user, "--node",
                                std::to_string(node), "--plain"}) {
    o.argv.push_back(w);
  }
  for (const std::string& w : extra) o.argv.push_back(w);
  o.pty = pty;
  return o;
}

int HostDir::news_items() const {
  const std::string news = read("dogworld/DOG.NWS");
  int lines = 0;
  for (char c : news) lines += c == '\n';
  // An item takes two lines, so four newlines count as two items and an odd one is dropped.
  return lines / 2;
}

HostPlayer make_player(const std::string& user, int level, int64_t bones, int64_t fleas,
                       int64_t bank) {
  HostPlayer p;
  p.user_name = user;
  p.dog_name = "`#Biscuit";
  p.notes_number = 7;
  p.level = level;
  p.stats[stat_bones] = bones;
  p.stats[stat_fleas] = fleas;
  p.stats[stat_bank] = bank;
  p.stats[stat_max_hit_points] = 10;
  p.stats[stat_hit_points] = 10;
  return p;
}

std::unique_ptr<Session> start_at_question(const std::function<RunOptions()>& start,
                                           const std::string& take, const std::string& pay,
                                           int question, std::string& why) {
  // Only a wrong question leads to another attempt; a missing prompt returns nullptr straight
  // away.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto s = std::make_unique<Session>(start());
    if (!s->expect("PAW A KEY!")) {
      why = "no title screen: " + s->output();
      return nullptr;
    }
    s->send(" ");
    if (!s->expect("ake the TEST!")) {
      why = "no front room: " + s->output();
      return nullptr;
    }
    s->send(take);
    if (!s->expect("ay the fee")) {
      why = "no testing room: " + s->output();
      return nullptr;
    }
    s->send(pay);
    const std::string asked = "What does a dog bury, number ";
    // Waiting for the "?" makes sure the whole number has arrived, or 17 could be read as 1.
    if (!s->expect(asked) || !s->expect("?")) {
      why = "no question: " + s->output();
      return nullptr;
    }
    const std::string& out = s->output();
    const std::size_t at = out.rfind(asked) + asked.size();
    const int shown = std::atoi(out.c_str() + at);
    if (shown == question) {
      // The prompt must be matched twice before the session is handed over.
      if (s->expect("Answer: ") && s->expect("Answer: ")) return s;
      why = "no answer line: " + s->output();
      return nullptr;
    }
    // This text remains in `why` even if a later attempt succeeds, so callers must test the
    // returned pointer.
    why = "the door drew question " + std::to_string(shown) + ", not " + std::to_string(question);
    s->close_input();
    s->wait();
  }
  return nullptr;
}
