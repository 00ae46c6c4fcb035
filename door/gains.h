// What an answer earns or costs: one stat change for the host game, shown to the
// caller, sent as a note with the bones correction, and posted as news.
#pragma once

#include <cstdint>
#include <string>

// The two verb texts of apply_stat_change.
inline constexpr const char* kVerbGained = "`$ gained ";
inline constexpr const char* kVerbLost = "`0 lost ";

// One change of `stat` by `amount` (gain 1 adds, 0 takes away): a note carrying
// its code and the bones correction, news when news_enabled is 1, then the
// result on the screen and a key prompt.
void apply_stat_change(int16_t stat, int32_t amount, int16_t gain, const std::string& verb);

// The colour code of `colour` (1 to 15), the display name of `stat` (always
// beginning with a blank) and "s" when amount is 2 or more.
std::string stat_phrase(int16_t stat, int32_t amount, int16_t colour);

// The reward of a right answer for reward kind k (1 to 5; others do nothing).
void reward_right_answer(int16_t k);
// The fleas of a wrong answer: the level times a draw of 1 to 3.
void penalise_wrong_answer();
