// Readers of the host game's info file INFO.<node>: one fact about the player
// per line, read afresh at every call (nothing is cached).
#pragma once

#include <cstdint>
#include <string>

// The lines the door reads, each one fact about the player.
inline constexpr int16_t kInfoNotesNumber = 1;  // n of the player's NOTE.<n>
inline constexpr int16_t kInfoLevel = 2;
inline constexpr int16_t kInfoAnswerChoice = 3;  // 0 or not: which answer question 25 has
inline constexpr int16_t kInfoDogName = 4;       // may hold colour codes
inline constexpr int16_t kInfoUserName = 5;      // "1" stops the door at start-up
inline constexpr int16_t kInfoGraphics = 6;      // 2: the caller uses RIP
inline constexpr int16_t kInfoBonesInPaw = 7;
inline constexpr int16_t kInfoBonesInBank = 8;
inline constexpr int16_t kInfoFleas = 22;

// The test fee is this many bones per level; the bones prize is the same figure.
inline constexpr int16_t kBonesPerLevel = 500;

// Line n as text, at most 39 characters, line end and trailing blanks removed;
// "0" when the file cannot be read.
std::string read_info_text(int16_t line);
// Line n as a number, 16 or 32 bits; 0 when the file cannot be read.
int16_t read_info_int(int16_t line);
int32_t read_info_long(int16_t line);
// Line 2 (the level) times factor, the low 32 bits of the product.
int32_t level_times(int16_t factor);
// The test fee (and bones prize): kBonesPerLevel times the level, worked out
// afresh from the file at every call.
int32_t test_fee();
