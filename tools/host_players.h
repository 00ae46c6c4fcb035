// The stand-in host's own player list: a plain text file in the host
// directory, one player per line, and the stat-change codes applied to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The statistics a note's codes change, in stat-change kind order (0 to 18),
// with the two on/off states (rabies, in heat) each kept once.
enum HostStat {
  stat_agility,
  stat_bank,
  stat_bones,
  stat_experience,
  stat_humps,
  stat_fleas,
  stat_liver_snacks,
  stat_pups,
  stat_rabies,   // 0 or 1
  stat_in_heat,  // 0 or 1
  stat_strength,
  stat_defense,
  stat_alley_fights,
  stat_player_fights,
  stat_hit_points,
  stat_max_hit_points,
  stat_hot_dog_jumps,
  stat_count
};

// Column names of the players file, one per HostStat.
extern const std::array<const char*, stat_count> host_stat_names;

struct HostPlayer {
  std::string user_name;  // the caller's name on the BBS (the key)
  std::string dog_name;   // may hold colour codes
  int32_t notes_number = 1;
  int32_t level = 1;
  int32_t flag = 0;      // the 0/1 flag of info line 3
  int32_t graphics = 1;  // 2 means RIP
  std::array<int64_t, stat_count> stats{};
};

// Reads the players file; an unreadable or missing file gives an empty list.
// Lines starting with '#' are comments; fields are separated by TAB.
std::vector<HostPlayer> load_players(const std::string& path);
// Writes the list in full, replacing the old file atomically (atomic_replace.h).
bool save_players(const std::string& path, const std::vector<HostPlayer>& players);
// Runs `change` on the list under an exclusive hold of the file (other
// stand-in hosts wait for it), then writes the list back. False when the file
// cannot be opened or written.
bool update_players(const std::string& path, bool (*change)(std::vector<HostPlayer>&, void*),
                    void* context);

HostPlayer* find_player(std::vector<HostPlayer>& players, std::string_view user_name);

// One stat-change code of a note ("`G-1500", "`R1", "0"...).
enum class CodeResult { applied, nothing, unknown };
CodeResult apply_code(HostPlayer& player, std::string_view code);
