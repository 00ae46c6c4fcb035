// The daily play record; see daily.h.
#include "door/daily.h"

#include <errno.h>

#include <cstdio>
#include <vector>

#include "common/text.h"
#include "door/file_log.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/clock.h"
#include "platform/shared_open.h"

namespace {

// Records taken in one read while searching: the whole search makes few system
// calls however many players the day has had, so the hold stays short.
constexpr std::size_t kRecordsPerRead = 1600;

// Reads up to n bytes from `offset` on, straight from the file: a record file
// is no text file, so the text streams' reading bound does not apply, and the
// record is right at any size. Gives the count read (short only at the end of
// the file), or -1 on a read error.
int64_t read_at(Stream& file, int64_t offset, uint8_t* data, std::size_t n) {
  const int64_t got = file.read_at(offset, data, n);
  if (got < 0) log_file_step_failure(door.daily_record_path, "read", errno);
  return got;
}

// Upper-cases a to z only, as upper_ascii does; here in line, as the search
// folds the bytes of every record it compares.
inline uint8_t fold_letter(uint8_t c) {
  return static_cast<uint8_t>(c - 'a') < 26 ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

// Whether a record's name field (NUL-terminated within its 37 bytes) is the
// wanted name, given in capitals and holding no NUL, without regard to letter
// case; made on the record's bytes in place, as the search compares every
// record of the day. A name of another length is told by one byte, the one
// just past the wanted name's end, so that most records cost no folding at
// all; a NUL inside the field folds to no letter of the wanted name.
bool name_matches(const uint8_t* field, std::string_view wanted) {
  const std::size_t n = wanted.size();
  if (n < 37 && field[n] != 0) return false;
  const auto* want = reinterpret_cast<const uint8_t*>(wanted.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (fold_letter(field[i]) != want[i]) return false;
  }
  return true;
}

// The date of this node as the record file needs it: today's day of the
// month and tomorrow's.
struct LocalDay {
  int16_t day = 0;
  int16_t tomorrow = 0;
};

LocalDay local_day() {
  Clock& clock = the_clock();
  // The day and its month's length are asked for one after the other: asked
  // again should midnight have fallen between them.
  for (;;) {
    const int day = clock.day_of_month();
    const int month_days = clock.days_in_month();
    if (clock.day_of_month() != day) continue;
    return {static_cast<int16_t>(day), static_cast<int16_t>(day >= month_days ? 1 : day + 1)};
  }
}

// How long ago a file of tomorrow may have been written and still be the
// current day seen from behind. A node a day ahead wrote it within the last
// day; a file of an earlier month whose day of the month happens to be
// tomorrow's has lain for four weeks at least. Two days leave room for a file
// server's clock that differs from this machine's.
constexpr int64_t kTomorrowsFileAge = 2 * 24 * 60 * 60;

// Whether a file whose first record is of `file_day`, last written
// `age` seconds ago, holds the current day's play. Today's file does. So does
// a recent one of tomorrow: nodes that share the door's folder but whose local
// dates differ (another time zone, a clock a few minutes ahead across
// midnight) would otherwise take turns emptying each other's file, and each
// emptying would give every player their turns again. The node ahead starts
// its new day; the node behind counts on in it, until its own date reaches the
// file's. Any other day is a day gone by.
bool is_current_day(int16_t file_day, LocalDay today, int64_t age) {
  return file_day == today.day || (file_day == today.tomorrow && age < kTomorrowsFileAge);
}

// A record goes in whole or not at all: a short write (full disk, I/O error)
// cuts the file back to its length before it, so that no torn record is left
// to put every later record out of step with the 41-byte grid.
bool write_record_at(Stream& file, int64_t offset, const DailyRecord& record) {
  auto bytes = encode_daily_record(record);
  const int64_t before = file.size();
  if (file.seek(offset, SEEK_SET) && file.write(bytes.data(), bytes.size()) == bytes.size())
    return true;
  log_file_step_failure(door.daily_record_path, "write", errno);
  if (before >= 0) file.truncate(before);
  return false;
}

}  // namespace

std::array<uint8_t, kDailyRecordSize> encode_daily_record(const DailyRecord& record) {
  std::array<uint8_t, kDailyRecordSize> bytes{};
  put_field(bytes.data(), 37, first_chars(record.name, 36));
  bytes[36] = 0;
  put_le16(bytes.data() + 37, record.day);
  put_le16(bytes.data() + 39, record.turns);
  return bytes;
}

DailyRecord decode_daily_record(const uint8_t* bytes) {
  DailyRecord r;
  r.name = get_field(bytes, 37);
  r.day = get_le16(bytes + 37);
  r.turns = get_le16(bytes + 39);
  return r;
}

void start_daily_file(Stream& file, const DailyRecord& record) {
  if (!file.truncate(0)) log_file_step_failure(door.daily_record_path, "truncate", errno);
  write_record_at(file, 0, record);
}

int find_daily_record(Stream& file, const std::string& name, int first) {
  std::vector<uint8_t> block(kRecordsPerRead * kDailyRecordSize);
  // Folded once for the whole search; cut at a NUL as the field keeps it.
  const std::string wanted = upper_ascii(first_chars(text_before_nul(name), 36));
  for (int64_t k = first;; k += kRecordsPerRead) {
    const int64_t got =
        read_at(file, (k - 1) * static_cast<int64_t>(kDailyRecordSize), block.data(), block.size());
    if (got < 0) return -1;  // a read error is not the end of the file
    // A short tail is no record and never matches.
    const std::size_t whole = static_cast<std::size_t>(got) / kDailyRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
      if (name_matches(block.data() + i * kDailyRecordSize, wanted))
        return static_cast<int>(k + static_cast<int64_t>(i));
    }
    if (whole < kRecordsPerRead) return 0;
  }
}

void append_daily_record(Stream& file, const DailyRecord& record) {
  // The new record goes after the last whole one: a torn tail (a crash in the
  // middle of a write, a partial copy) is written over, so that every record
  // stays on the 41-byte grid where the search finds it.
  const int64_t size = file.size();
  if (size < 0) return;
  write_record_at(file, size - size % static_cast<int64_t>(kDailyRecordSize), record);
}

bool check_daily_turns() {
  DailyRecord mine;
  // The name compared is the name the 37-byte field stores: up to a NUL.
  mine.name = first_chars(text_before_nul(kit_control.user_name), 36);
  const LocalDay today = local_day();
  mine.day = today.day;
  mine.turns = 1;

  // One hold from the first read to the last write: another node's run of the
  // same player waits until this check is complete.
  FileFailure why;
  auto file = open_shared_update(door.daily_record_path, "r+b", &why);
  if (!file) {
    log_file_failure(why);
    return true;  // the player is let in even when the record cannot be kept
  }

  uint8_t first[kDailyRecordSize] = {};
  const int64_t got = read_at(*file, 0, first, sizeof first);
  // A file that cannot be read is not taken for an empty one and started
  // anew: the day's records stay, and the player goes in uncounted.
  if (got < 0) {
    close_shared(file);
    return true;
  }
  // A file with no whole record (empty, or torn before its first record
  // ended) holds no day's play: it is started anew, as is one of a day gone by.
  const int16_t file_day = decode_daily_record(first).day;
  // A file whose time the system does not give is taken as just written: a
  // tomorrow's file then counts on rather than give every player new turns.
  int64_t written = 0;
  const int64_t age = file->modified_seconds(written) ? the_clock().seconds() - written : 0;
  if (got < static_cast<int64_t>(kDailyRecordSize) || !is_current_day(file_day, today, age)) {
    start_daily_file(*file, mine);
    close_shared(file);
    return true;
  }
  // A file of tomorrow was started by a node whose date is already a day on:
  // this run counts in it, and a record it adds keeps the file's day, so that
  // every record still carries the day of the first.
  mine.day = file_day;
  int k = find_daily_record(*file, mine.name, 1);
  if (k < 0) {  // not read to its end: adding a record could make a second one
    close_shared(file);
    return true;
  }
  if (k == 0) {
    append_daily_record(*file, mine);
    close_shared(file);
    return true;
  }
  uint8_t bytes[kDailyRecordSize];
  const int64_t offset = static_cast<int64_t>(k - 1) * kDailyRecordSize;
  if (read_at(*file, offset, bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes)) {
    close_shared(file);
    return false;
  }
  DailyRecord found = decode_daily_record(bytes);
  if (found.turns >= door.turns_per_day) {
    close_shared(file);
    return false;
  }
  ++found.turns;
  // Written back whole: the stored name keeps the form of the day's first run.
  std::array<uint8_t, kDailyRecordSize> out;
  std::copy(bytes, bytes + kDailyRecordSize, out.begin());
  put_le16(out.data() + 39, found.turns);
  // A write that fails lets the player in all the same, as a new file or a new
  // record that cannot be written does. A partial write cannot tear the
  // record: its name and day go back unchanged and only the turns, which come
  // last, may stay as they were.
  if (!file->seek(offset, SEEK_SET) || file->write(out.data(), out.size()) != out.size())
    log_file_step_failure(door.daily_record_path, "write", errno);
  close_shared(file);
  return true;
}
