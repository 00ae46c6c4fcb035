// Stat-change codes that tell the host game what to change in a player, and the
// screen display of numbers with thousands separators.
#pragma once

#include <cstdint>
#include <string>

// The code for a change of `kind` (0 to 18): "`<letter><value>", where the value
// is `amount` for a gain (gain not 0) and minus `amount` for a loss. Kinds 8 to
// 11 are states and give "`R0", "`R1", "`I0", "`I1". A kind outside 0 to 18
// gives "0", the text the host reads as "no change".
std::string stat_change_code(int16_t kind, int32_t amount, int16_t gain);

// Shows `value` on the caller's screen, with commas between groups of three
// digits for values of 1000 and more (values below 1000 have none).
void show_number(int32_t value);
// The number of characters that show_number shows for `value`.
int16_t number_width(int32_t value);
