// The daily play record KELPO.DAT: one 41-byte record per player who used the
// school today, counting the runs let in, so that each player gets only the
// sysop's number of turns per day.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"

inline constexpr std::size_t kDailyRecordSize = 41;

// Record layout (little-endian): name 37 bytes NUL-padded (byte 36 always NUL),
// day of the month 16-bit signed at 37, turns 16-bit signed at 39.
struct DailyRecord {
  std::string name;
  int16_t day = 0;
  int16_t turns = 0;
};

std::array<uint8_t, kDailyRecordSize> encode_daily_record(const DailyRecord& record);
DailyRecord decode_daily_record(const uint8_t* bytes);

// Gives true when the player may go into the school (the turn is counted) and
// false when the turns of the day are used up. The whole check runs under one hold
// of the file, so runs on several nodes can never let a player in too often.
// The file's day is the day of its first record: today's or tomorrow's (the
// day after the last of the month being the 1st) is the current day, a file of
// tomorrow written within the last two days having been started by a node
// whose date is already a day on; any other day is over, and the file is
// started anew with this player.
bool check_daily_turns();

// Empties the open file and writes `record` as its only record.
void start_daily_file(Stream& file, const DailyRecord& record);
// The number (from 1) of the first record from `first` on whose name matches
// `name` without regard to letter case, 0 when there is none, or -1 when the
// file could not be read to its end. The file is read in large blocks and at
// any size; a tail shorter than a record is no record.
int find_daily_record(Stream& file, const std::string& name, int first);
// Adds `record` after the last whole record of the open file (over a torn tail).
void append_daily_record(Stream& file, const DailyRecord& record);
