// Gains and losses: the reward of a right answer, the fleas of a wrong one and
// the one stat change that each makes; see gains.h.
#include "door/gains.h"

#include "common/text.h"
#include "door/codes.h"
#include "door/colour_text.h"
#include "door/draw.h"
#include "door/info.h"
#include "door/jackpot.h"
#include "door/news.h"
#include "door/notes.h"
#include "door/screen.h"
#include "door/state.h"
#include "kit/kit.h"

namespace {

constexpr const char* kStatNames[19] = {
    " agility point",  " bank bone",     " bone",         " experience point",
    " hump",           " flea",          " liver snack",  " pup",
    " rabies cure",    " rabies",        " cooler",       " in heat",
    " strength point", " defense point", " alley fight",  " player fight",
    " hit point",      " max hit point", " hot-dog jump",
};

constexpr int16_t kStatAgility = 0, kStatBones = 2, kStatFleas = 5, kStatAlleyFight = 14,
                  kStatMaxHitPoints = 17;

}  // namespace

std::string stat_phrase(int16_t stat, int32_t amount, int16_t colour) {
  std::string phrase = colour_code_text(colour);
  if (stat >= 0 && stat <= 18) phrase += kStatNames[stat];
  if (amount >= 2) phrase += "s";
  return phrase;
}

void apply_stat_change(int16_t stat, int32_t amount, int16_t gain, const std::string& verb) {
  // What the host holds differs from the door's figure by the fee paid in this run.
  const int32_t held = read_info_long(kInfoBonesInPaw);
  const int32_t correction =
      static_cast<int32_t>(static_cast<uint32_t>(door.bones_in_paw) - static_cast<uint32_t>(held));
  const std::string bones_correction = "`G" + std::to_string(correction);

  const std::string heading = note_heading();
  const std::string amount_text = " `@" + std::to_string(amount);
  const std::string code = stat_change_code(stat, amount, gain);
  const std::string phrase = stat_phrase(stat, amount, kWhite);

  std::string message;
  append_host_text(message, "`9");
  append_host_text(message, read_info_text(kInfoDogName));
  append_host_text(message, verb);
  append_host_text(message, amount_text);
  append_host_text(message, phrase);

  // The news tells of the change only once its note, which makes the change,
  // is whole in the notes file: the host must never announce what it will
  // not apply.
  std::string news = message;
  append_host_text(message, "!  `n");
  if (send_note(heading, message, code, bones_correction, "0") && door.news_enabled == 1)
    post_news(news, 0);

  draw_separator();
  kit_show("\n\r");
  kit_colour(kYellow, kBlack);
  kit_repeat(' ', 16);
  show_coded_text(message);
  kit_show("\n\r\n\r");
  draw_separator();
  kit_show("\n\r\n\r");
  wait_for_key();
}

void reward_right_answer(int16_t k) {
  switch (k) {
    case 1:
      apply_stat_change(kStatMaxHitPoints, 1, 1, kVerbGained);
      break;
    case 2:
      apply_stat_change(kStatAgility, 1, 1, kVerbGained);
      break;
    case 3: {
      const int16_t fleas = read_info_int(kInfoFleas);
      const int16_t level = read_info_int(kInfoLevel);
      const int16_t r = random_draw(3);
      const int16_t most = static_cast<int16_t>(level + r);
      apply_stat_change(kStatFleas, fleas < most ? fleas : most, 0, kVerbLost);
      break;
    }
    case 4: {
      // The bones prize is the test fee's figure, read afresh.
      const int16_t d = random_draw(3);
      if (d == 1) {
        award_jackpot(test_fee());
      } else {
        apply_stat_change(kStatBones, test_fee(), 1, kVerbGained);
      }
      break;
    }
    case 5:
      apply_stat_change(kStatAlleyFight, 1, 1, kVerbGained);
      break;
    default:
      break;
  }
}

void penalise_wrong_answer() {
  const int16_t level = read_info_int(kInfoLevel);
  const int16_t r = random_draw(3);
  const int32_t amount = static_cast<int16_t>(level * r);  // a 16-bit product, widened
  apply_stat_change(kStatFleas, amount, 1, kVerbGained);
}
