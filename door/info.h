// Readers of the host game's info file INFO.<node>: one fact about the player
// per line, read afresh at every call (nothing is cached).
#pragma once

#include <cstdint>
#include <string>

// Line n as text, at most 39 characters, line end and trailing blanks removed;
// "0" when the file cannot be read.
std::string read_info_text(int16_t line);
// Line n as a number, 16 or 32 bits; 0 when the file cannot be read.
int16_t read_info_int(int16_t line);
int32_t read_info_long(int16_t line);
// Line 2 (the level) times factor, the low 32 bits of the product.
int32_t level_times(int16_t factor);
