// The question bank: question n and its answer, from the sysop's QUESTION.DAT
// and ANSWER.DAT where they hold them, otherwise from the built-in 25.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int16_t kBankSize = 25;

// Entry n (1 to 25): which 0 gives the question with its "?" appended, which 1
// the answer. A missing file, a file shorter than n lines and an empty line n
// each give the built-in entry; the files are read afresh on every call.
std::string bank_entry(int16_t n, int16_t which);

// The built-in texts of entry n (1 to 25; empty for other numbers). Answer 25
// depends on host info line 3: 0 gives "FeeFee", anything else "Lucky".
std::string builtin_question(int16_t n);
std::string builtin_answer(int16_t n);
