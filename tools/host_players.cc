// The stand-in host's player list and the stat-change codes; see host_players.h.
#include "tools/host_players.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/text.h"
#include "platform/atomic_replace.h"

// The order is fixed: an entry's index is also its index in HostPlayer::stats and its column in
// the player file, counted from the seventh field. Moving a name would give the figures in
// existing files another meaning, since columns are read by position and not by the header.
const std::array<const char*, stat_count> host_stat_names = {
    "agility", "bank",   "bones",      "experience",     "humps",        "fleas",
    "liver",   "pups",   "rabies",     "in_heat",        "strength",     "defense",
    "alley",   "fights", "hit_points", "max_hit_points", "hot_dog_jumps"};

namespace {

// The leading # makes parse_players skip this line when the file is read back.
constexpr const char* kHeader =
    "# stand-in host players: user, dog, notes, level, flag, graphics, then";

// Keeps empty fields, so that later columns don't shift: two tabs in a row give an empty string
// between them, and an empty line gives one empty field.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

std::vector<HostPlayer> parse_players(const std::string& text) {
  std::vector<HostPlayer> players;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    trim_line_end(line);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split_tabs(line);
    // The first six fields are required. A shorter line is left out of the list, and so also out
    // of the file once update_players writes the list back.
    if (f.size() < 6) continue;
    HostPlayer p;
    p.user_name = f[0];
    p.dog_name = f[1];
    p.notes_number = decimal_to_long(f[2]);
    p.level = decimal_to_long(f[3]);
    p.flag = decimal_to_long(f[4]);
    p.graphics = decimal_to_long(f[5]);
    for (int s = 0; s < stat_count; ++s) {
      // Stats missing at the end of a line keep the value a new HostPlayer starts with. A line of
      // 8 fields, for instance, sets only stats 0 and 1.
      if (6 + static_cast<std::size_t>(s) < f.size()) {
        p.stats[s] = std::strtoll(f[6 + s].c_str(), nullptr, 10);
      }
    }
    players.push_back(p);
  }
  return players;
}

// The counterpart of parse_players: six fixed fields, then the stats in index order. The header is
// made afresh each time, so other comment lines in the file don't survive a rewrite.
std::string format_players(const std::vector<HostPlayer>& players) {
  std::string out = kHeader;
  for (const char* name : host_stat_names) out += std::string(" ") + name;
  out += "\n";
  for (const HostPlayer& p : players) {
    out += p.user_name + "\t" + p.dog_name + "\t" + std::to_string(p.notes_number) + "\t" +
           std::to_string(p.level) + "\t" + std::to_string(p.flag) + "\t" +
           std::to_string(p.graphics);
    for (int64_t v : p.stats) out += "\t" + std::to_string(v);
    out += "\n";
  }
  return out;
}

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// A write may take fewer bytes than offered, so the loop goes on from where it stopped: if 4096 of
// 5000 bytes were taken, the next call offers the last 904.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Holds a descriptor and closes it on every way out.
struct Fd {
  // Negative means nothing is held, so a failed open needs no close.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// A file that can't be opened gives an empty list, the same as one without players.
std::vector<HostPlayer> load_players(const std::string& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return {};
  return parse_players(read_all(f.fd));
}

// Writes the list it is given without looking at what the file holds now. A change that builds on
// the present players belongs in update_players, which reads and writes under one lock.
bool save_players(const std::string& path, const std::vector<HostPlayer>& players) {
  ReplaceOptions options;
  options.new_file_mode = 0644;
  return replace_file(path, format_players(players), options).ok();
}

// The callback runs with the lock held and must not call this for the same path: the second open
// would have its own file description and wait forever for the first. When the callback returns
// false the file stays as it is and the result is still true; false means that opening, locking or
// writing failed.
bool update_players(const std::string& path, bool (*change)(std::vector<HostPlayer>&, void*),
                    void* context) {
  // The list is rewritten in place under a blocking open-file-description lock,
  // so stand-in hosts on many nodes take turns and none loses another's change.
  Fd f;
  // Opened without O_TRUNC, because emptying the file here would happen before the lock is held
  // and wipe the list another host is working on.
  f.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (f.fd < 0) return false;
  // Zeroed, so start and length are 0, which locks the whole file however long it grows.
  // Open-file-description locks also require l_pid to be 0.
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (::fcntl(f.fd, F_OFD_SETLKW, &lk) != 0) return false;
  std::vector<HostPlayer> players = parse_players(read_all(f.fd));
  if (!change(players, context)) return true;
  const std::string text = format_players(players);
  // Reading left the offset at the end, so without the seek the new list would be added after the
  // old one.
  if (::lseek(f.fd, 0, SEEK_SET) != 0 || !write_all(f.fd, text)) return false;
  // Cuts off what is left of a longer old list: with 900 bytes before and 850 now, the last 50
  // would otherwise be read as player data.
  if (::ftruncate(f.fd, static_cast<off_t>(text.size())) != 0) return false;
  return ::fsync(f.fd) == 0;
}

// Ignores ASCII case and gives the first match, or null. The pointer leads into the vector, so
// adding or removing players can make it invalid.
HostPlayer* find_player(std::vector<HostPlayer>& players, std::string_view user_name) {
  for (HostPlayer& p : players) {
    if (upper_ascii(p.user_name) == upper_ascii(user_name)) return &p;
  }
  return nullptr;
}

// A code is a backquote, one character that picks the stat, and a number: "`b-50" takes 50 from
// stat_bank, "`R1" turns stat_rabies on. An unknown code leaves the player untouched. Only the
// object in memory changes; storing it is up to the caller.
CodeResult apply_code(HostPlayer& player, std::string_view code) {
  if (code == "0" || code.empty()) return CodeResult::nothing;
  if (code.size() < 2 || code[0] != '`') return CodeResult::unknown;
  const std::string_view value = code.substr(2);
  // Worked out before the text is checked, but used only at the end, after the digit test has
  // passed.
  const int64_t amount = decimal_to_long(value);
  int stat = -1;
  // Upper and lower case are different codes. Each case either picks a stat or returns, so the -1
  // is never used as an index.
  switch (code[1]) {
    case 'a':
      stat = stat_agility;
      break;
    case 'b':
      stat = stat_bank;
      break;
    case 'G':
      stat = stat_bones;
      break;
    case 'E':
      stat = stat_experience;
      break;
    case '{':
      stat = stat_humps;
      break;
    case '}':
      stat = stat_fleas;
      break;
    case 'L':
      stat = stat_liver_snacks;
      break;
    case 'P':
      stat = stat_pups;
      break;
    case 'W':
      stat = stat_strength;
      break;
    case 'D':
      stat = stat_defense;
      break;
    case ',':
      stat = stat_alley_fights;
      break;
    case ':':
      stat = stat_player_fights;
      break;
    case 'c':
      stat = stat_hit_points;
      break;
    case ';':
      stat = stat_max_hit_points;
      break;
    case 'J':
      stat = stat_hot_dog_jumps;
      break;
    case 'R':
    case 'I': {
      // States: the number is 0 (off) or 1 (on), nothing else.
      if (value != "0" && value != "1") return CodeResult::unknown;
      // A state is set, not added to, so the same code applied twice still leaves 1.
      player.stats[code[1] == 'R' ? stat_rabies : stat_in_heat] = value == "1" ? 1 : 0;
      return CodeResult::applied;
    }
    default:
      return CodeResult::unknown;
  }
  // A change must be a signed decimal number and nothing else.
  std::size_t i = 0;
  // One sign at most: "+-5" fails at the minus, and a sign alone or an empty number fails on the
  // next line.
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) ++i;
  if (i == value.size()) return CodeResult::unknown;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return CodeResult::unknown;
  }
  // Added with no limit at this point: a stat of 30 changed by -50 becomes -20.
  player.stats[stat] += amount;
  return CodeResult::applied;
}
