// Tests of the stand-in host's player list and of how it applies the
// stat-change codes of a note.
#include "tools/host_players.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// One row of the table: a fresh player gets `before` in `stat`, `code` is applied, and `stat` must
// then hold `after`. Rows that expect `nothing` or `unknown` have equal `before` and `after`,
// since such a code must leave the player as he was.
struct CodeCase {
  const char* code;
  HostStat stat;
  int64_t before, after;
  CodeResult result;
};

// Besides one or more codes for each statistic, the rows cover the edges: a change of minus zero,
// the lowest 32-bit number, an empty code, a letter without a number, an on/off state given 2, and
// a code that lacks its backtick.
TEST(ApplyCode, EveryCodeOfTheTable) {
  const CodeCase cases[] = {
      {"`a1", stat_agility, 5, 6, CodeResult::applied},
      {"`b574", stat_bank, 10, 584, CodeResult::applied},
      {"`G1500", stat_bones, 2000, 3500, CodeResult::applied},
      {"`G-1500", stat_bones, 2000, 500, CodeResult::applied},
      {"`E-20", stat_experience, 100, 80, CodeResult::applied},
      {"`{2", stat_humps, 0, 2, CodeResult::applied},
      {"`}-3", stat_fleas, 7, 4, CodeResult::applied},
      {"`}-0", stat_fleas, 7, 7, CodeResult::applied},
      {"`L4", stat_liver_snacks, 1, 5, CodeResult::applied},
      {"`P1", stat_pups, 0, 1, CodeResult::applied},
      {"`R0", stat_rabies, 1, 0, CodeResult::applied},
      {"`R1", stat_rabies, 0, 1, CodeResult::applied},
      {"`I0", stat_in_heat, 1, 0, CodeResult::applied},
      {"`I1", stat_in_heat, 0, 1, CodeResult::applied},
      {"`W3", stat_strength, 1, 4, CodeResult::applied},
      {"`D-1", stat_defense, 1, 0, CodeResult::applied},
      {"`,1", stat_alley_fights, 2, 3, CodeResult::applied},
      {"`:1", stat_player_fights, 2, 3, CodeResult::applied},
      {"`c5", stat_hit_points, 10, 15, CodeResult::applied},
      {"`;1", stat_max_hit_points, 10, 11, CodeResult::applied},
      {"`J2", stat_hot_dog_jumps, 0, 2, CodeResult::applied},
      {"`G-2147483648", stat_bones, 0, -2147483648LL, CodeResult::applied},
      {"0", stat_bones, 9, 9, CodeResult::nothing},
      {"", stat_bones, 9, 9, CodeResult::nothing},
      {"`Gx", stat_bones, 9, 9, CodeResult::unknown},
      {"`G", stat_bones, 9, 9, CodeResult::unknown},
      {"`R2", stat_rabies, 0, 0, CodeResult::unknown},
      {"`q5", stat_bones, 9, 9, CodeResult::unknown},
      {"G5", stat_bones, 9, 9, CodeResult::unknown},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    HostPlayer p;
    p.stats[c.stat] = c.before;
    HostPlayer untouched = p;
    EXPECT_EQ(apply_code(p, c.code), c.result);
    EXPECT_EQ(p.stats[c.stat], c.after);
    // The other statistics are compared as well, so a code that changes the right one and also
    // spills into a neighbour fails here.
    for (int s = 0; s < stat_count; ++s) {
      if (s != c.stat) {
        EXPECT_EQ(p.stats[s], untouched.stats[s]) << host_stat_names[s];
      }
    }
  }
}

TEST(Players, SaveLoadAndUpdateKeepEveryField) {
  TempDir dir;
  HostPlayer a;
  a.user_name = "Mara Quill";
  a.dog_name = "`#Biscuit";
  a.notes_number = 40000;
  a.level = 3;
  a.flag = 1;
  a.graphics = 2;
  // Gives each statistic a value of its own, from -5 for agility up to 16 * 11 - 5 = 171 for hot
  // dog jumps, so that two swapped columns or a lost minus sign show up in the comparison below.
  for (int s = 0; s < stat_count; ++s) a.stats[s] = s * 11 - 5;
  ASSERT_TRUE(save_players(dir.file("P.TXT"), {a}));
  auto add = [](std::vector<HostPlayer>& list, void*) {
    HostPlayer b;
    b.user_name = "Ivo";
    list.push_back(b);
    return true;
  };
  ASSERT_TRUE(update_players(dir.file("P.TXT"), add, nullptr));
  // By now the first player has been written twice, by the save and by the update that added Ivo,
  // so this also checks that an update keeps the players it does not touch.
  std::vector<HostPlayer> back = load_players(dir.file("P.TXT"));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].user_name, a.user_name);
  EXPECT_EQ(back[0].dog_name, a.dog_name);
  EXPECT_EQ(back[0].notes_number, 40000);
  EXPECT_EQ(back[0].level, 3);
  EXPECT_EQ(back[0].flag, 1);
  EXPECT_EQ(back[0].graphics, 2);
  EXPECT_EQ(back[0].stats, a.stats);
  // The lookup ignores case, and a name that is not in the list gives a null pointer.
  EXPECT_NE(find_player(back, "mara quill"), nullptr);
  EXPECT_EQ(find_player(back, "Nobody"), nullptr);
}

}  // namespace
