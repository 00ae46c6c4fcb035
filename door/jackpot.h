// The school's jackpot: 1.15 times the bones prize, paid into the bank and held
// so that the bank does not pass jackpot_cap; shown, noted and announced.
#pragma once

#include <cstdint>

// The highest bank balance that a jackpot brings about.
inline constexpr int32_t jackpot_cap = 2000000000;

// The jackpot for a bones prize of `amount`, before the cap: the product with
// the double nearest 1.15 truncated toward zero, the way the 80-bit product
// comes out (574 for 500, 575 times the level minus 1 for 500 times the level).
int64_t jackpot_product(int32_t amount);
// The jackpot after the cap for a bank balance of `bank`.
int32_t jackpot_for(int32_t amount, int32_t bank);

// Pays the jackpot for the bones prize `amount`: screen first, then the note
// (bank code only, no bones correction), and news without " for" when enabled.
void award_jackpot(int32_t amount);
