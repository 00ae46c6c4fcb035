// A fresh host directory with the door installed beside its settings, and the
// stand-in host run on it; plus the search for a clock second whose draws
// give the outcome a test wants.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/visit_draws.h"
#include "tools/host_players.h"

// The first second from `from` on whose draws satisfy `want`.
std::optional<int64_t> find_epoch(bool (*want)(const VisitDraws&), int64_t from = 1767261600);

// The environment for a program run under faketime: a sanitizer build must
// accept faketime's library being loaded ahead of its own run time.
std::vector<std::string> faketime_env();
// Writes dir/FAKETIME.SH, which runs its arguments with the wall clock standing
// still at `epoch`; gives its path.
std::string faketime_script(const std::string& dir, int64_t epoch);

class HostDir {
 public:
  // turns per day and the news flag go into KELPO.CFG.
  explicit HostDir(int turns = 4, int news = 1);
  const std::string& host() const { return host_; }
  const std::string& door() const { return door_; }
  void add_player(const HostPlayer& p) const;
  HostPlayer player(const std::string& user) const;
  std::string read(const std::string& rel) const { return dir_.read(rel); }
  bool exists(const std::string& rel) const { return dir_.exists(rel); }
  void write(const std::string& rel, const std::string& text) const { dir_.write(rel, text); }
  // The sysop's question files: 25 questions, every answer "Bone".
  void write_bone_bank() const;
  // Puts faketime in front of the door's command line in the menu file, so the
  // door's clock starts at `epoch` and it seeds within milliseconds of it
  // (the processes faketime starts share one clock, so it goes right before
  // the door and not before the host).
  void door_under_faketime(int64_t epoch) const;
  // Runs `standin_host visit`; with `epoch`, the door under faketime with its
  // wall clock standing at `epoch` (waits and pauses on the real clock);
  // without, the host and the door on the fast clock.
  RunOptions visit(const std::string& user, int node, bool pty,
                   std::optional<int64_t> epoch = std::nullopt,
                   const std::vector<std::string>& extra = {}) const;
  // The number of news items in DOG.NWS.
  int news_items() const;

 private:
  TempDir dir_;
  std::string host_, door_;
};

// A player with ample bones at `level`.
HostPlayer make_player(const std::string& user, int level, int64_t bones, int64_t fleas = 6,
                       int64_t bank = 1000);

// Starts a visit with `start` and plays it to the question of the sysop's bank
// (`take` in the front room, `pay` in the testing room). A door that seeded
// from a later second than asked (a busy machine started it late) shows
// another question: it is hung up on and started again, at most three times.
// Gives the session at the answer line, or nullptr with the reason in `why`.
std::unique_ptr<Session> start_at_question(const std::function<RunOptions()>& start,
                                           const std::string& take, const std::string& pay,
                                           int question, std::string& why);
