// standin_host: a small stand-in for the host game's side of a visit, so the
// door can be played and tested end to end without the real host game.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "common/text.h"
#include "platform/shared_open.h"
#include "tools/host_players.h"
#include "tools/host_visit.h"

namespace {

// Goes to stderr, so a script that reads the figures printed by "show" never finds this text among
// them.
void usage() {
  std::fputs(
      "usage: standin_host COMMAND --host DIR [options]\n"
      "  add    --user NAME --dog NAME [--notes N --level L --bones B --bank B --fleas F\n"
      "         --graphics G --flag F --<stat> V]   add or replace a player\n"
      "  visit  --user NAME --node N [--drop DOOR.SYS|DOOR32.SYS --socket FD --bbs-dir DIR\n"
      "         --module K --inactivity S --minutes M --utf8 yes|no --keep-notes --plain\n"
      "         --no-news]\n"
      "         write the node's files, start the module from 3RDPARTY.MNU, then apply\n"
      "         and show the player's notes and the news\n"
      "  notes  --user NAME [--node N --keep --plain]   apply and show the waiting notes\n"
      "  show   --user NAME                    print the player's figures, one per line\n"
      "  news   [--node N --plain]             show DOG.NWS\n"
      "DIR is the host directory (a trailing / is added when missing).\n",
      stderr);
}

// The options by name, without the leading dashes. An option given twice keeps its last value,
// because parse_args assigns into the map.
struct Args {
  std::map<std::string, std::string> values;
  bool has(const std::string& k) const { return values.count(k) != 0; }
  std::string get(const std::string& k, const std::string& d = "") const {
    auto it = values.find(k);
    return it == values.end() ? d : it->second;
  }
  // The default stands in only for a missing option. Text that is no number gives 0 instead, so
  // "--level abc" is level 0 although "add" passes 1 as the default.
  long num(const std::string& k, long d) const {
    return has(k) ? std::strtol(get(k).c_str(), nullptr, 10) : d;
  }
};

// The options that stand alone. A new switch has to be named here too, or parse_args would take
// the word after it as its value: "--plain --node 2" would store "--node" under plain and then
// fail on "2".
bool is_flag(const std::string& k) {
  return k == "keep-notes" || k == "plain" || k == "no-news" || k == "keep";
}

// Starts at 2 because argv[1] is the command. It fails on a word without "--" where an option is
// due, and names are not checked against a list.
bool parse_args(int argc, char** argv, Args& out) {
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word.rfind("--", 0) != 0) return false;
    std::string key = word.substr(2);
    if (is_flag(key)) {
      out.values[key] = "1";
    } else {
      // An option that needs a value can't be the last word; without this test the next line would
      // step past the arguments.
      if (i + 1 >= argc) return false;
      out.values[key] = argv[++i];
    }
  }
  return true;
}

// Carries the new player through the void pointer of update_players, whose callback is a plain
// function and can't capture anything.
struct AddContext {
  HostPlayer player;
};

// Runs inside update_players while the file is locked. A known user is replaced whole, so figures
// left out of the new "add" fall back to their defaults rather than keeping the old values.
// Returning true has the list written.
bool add_change(std::vector<HostPlayer>& players, void* context) {
  const HostPlayer& p = static_cast<AddContext*>(context)->player;
  if (HostPlayer* old = find_player(players, p.user_name)) {
    *old = p;
  } else {
    players.push_back(p);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  // The argc test comes first, so argv[1] is known to exist when the command is read below.
  if (argc < 2 || !parse_args(argc, argv, a) || !a.has("host")) {
    usage();
    return 2;
  }
  const std::string command = argv[1];
  std::string host = a.get("host");
  if (host.back() != '/') host += '/';

  if (command == "add") {
    if (!a.has("user")) {
      usage();
      return 2;
    }
    AddContext c;
    HostPlayer& p = c.player;
    p.user_name = a.get("user");
    p.dog_name = a.get("dog", p.user_name);
    p.notes_number = static_cast<int32_t>(a.num("notes", 1));
    p.level = static_cast<int32_t>(a.num("level", 1));
    p.flag = static_cast<int32_t>(a.num("flag", 0));
    p.graphics = static_cast<int32_t>(a.num("graphics", 1));
    p.stats[stat_bones] = a.num("bones", 1000);
    p.stats[stat_bank] = a.num("bank", 0);
    p.stats[stat_fleas] = a.num("fleas", 0);
    p.stats[stat_hit_points] = 10;
    p.stats[stat_max_hit_points] = 10;
    // Comes after the defaults so that a stat given by its listed name wins: "--hit_points 25"
    // replaces the 10 set above. Stats that were not given are left alone.
    for (int s = 0; s < stat_count; ++s) {
      if (a.has(host_stat_names[s])) p.stats[s] = a.num(host_stat_names[s], 0);
    }
    return update_players(players_path(host), add_change, &c) ? 0 : 1;
  }
  if (command == "show") {
    std::vector<HostPlayer> players = load_players(players_path(host));
    // The pointer leads into the local list, which therefore has to live until the printing is
    // done. A list that can't be opened loads as empty, so it ends with 1 just like an unknown
    // user.
    HostPlayer* p = find_player(players, a.get("user"));
    if (!p) return 1;
    std::printf("user=%s\ndog=%s\nnotes=%d\nlevel=%d\n", p->user_name.c_str(), p->dog_name.c_str(),
                p->notes_number, p->level);
    for (int s = 0; s < stat_count; ++s) {
      std::printf("%s=%lld\n", host_stat_names[s], static_cast<long long>(p->stats[s]));
    }
    return 0;
  }
  // The holds of the node the command stands for (nodes above 1 take them).
  shared_set_node(static_cast<int16_t>(a.num("node", 0)));
  if (command == "notes") {
    // A negative result is the failure; zero notes still counts as success.
    const int n = apply_player_notes(host, a.get("user"), a.has("keep"), !a.has("plain"));
    return n < 0 ? 1 : 0;
  }
  if (command == "news") {
    show_news(host, !a.has("plain"), 1000);
    return 0;
  }
  if (command == "visit") {
    VisitOptions o;
    o.host_dir = host;
    o.node = static_cast<int>(a.num("node", 0));
    o.user_name = a.get("user");
    o.drop = upper_ascii(a.get("drop", "DOOR.SYS"));
    o.socket_fd = static_cast<int>(a.num("socket", -1));
    o.bbs_dir = a.get("bbs-dir");
    o.module = static_cast<int>(a.num("module", 1));
    o.inactivity_timeout = static_cast<int>(a.num("inactivity", 0));
    o.minutes_left = static_cast<int>(a.num("minutes", 60));
    // The field is set only when the option is given, so otherwise the default in VisitOptions
    // stands. A value other than yes or no, in either case, ends the program before the visit
    // starts.
    if (a.has("utf8")) {
      const std::string v = lower_ascii(a.get("utf8"));
      if (v != "yes" && v != "no") {
        usage();
        return 2;
      }
      o.utf8 = v == "yes" ? 1 : 0;
    }
    o.keep_notes = a.has("keep-notes");
    o.ansi = !a.has("plain");
    o.show_news = !a.has("no-news");
    const int code = host_visit(o);
    // The variable's presence is enough, whatever its value. The figures are read after host_visit
    // so that they take in the waits of the visit, and they go to stderr to stay apart from normal
    // output.
    if (std::getenv("STANDIN_WAIT_STATS")) {
      const SharedWaitStats& w = shared_wait_stats();
      std::fprintf(stderr, "host waits=%lld host longest wait ms=%lld\n",
                   static_cast<long long>(w.waits), static_cast<long long>(w.longest_wait_ms));
    }
    return code;
  }
  // Reached by a command that matched none of the names above; it ends with 2 like wrong options
  // do.
  usage();
  return 2;
}
