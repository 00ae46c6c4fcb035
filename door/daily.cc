// The daily play record; see daily.h.
#include "door/daily.h"

#include <cstdio>

#include "common/text.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/clock.h"
#include "platform/shared_open.h"

namespace {

bool same_name(const std::string& a, const std::string& b) {
  return upper_ascii(a) == upper_ascii(b);
}

// A record goes in whole or not at all: a short write (full disk, I/O error)
// cuts the file back to its length before it, so that no torn record is left
// to put every later record out of step with the 41-byte grid.
bool write_record_at(Stream& file, int64_t offset, const DailyRecord& record) {
  auto bytes = encode_daily_record(record);
  const int64_t before = file.size();
  if (!file.seek(offset, SEEK_SET)) return false;
  if (file.write(bytes.data(), bytes.size()) == bytes.size()) return true;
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
  file.truncate(0);
  write_record_at(file, 0, record);
}

int find_daily_record(Stream& file, const std::string& name, int first) {
  if (!file.seek(static_cast<int64_t>(first - 1) * kDailyRecordSize, SEEK_SET)) return 0;
  uint8_t bytes[kDailyRecordSize];
  for (int k = first;; ++k) {
    if (file.read(bytes, sizeof bytes) < sizeof bytes) {
      // A short tail never matches; a read error is not the end of the file.
      return file.read_failed() ? -1 : 0;
    }
    if (same_name(get_field(bytes, 37), name)) return k;
  }
}

void append_daily_record(Stream& file, const DailyRecord& record) {
  if (!file.seek(0, SEEK_END)) return;
  write_record_at(file, file.tell(), record);
}

bool check_daily_turns() {
  DailyRecord mine;
  // The name compared is the name the 37-byte field stores: up to a NUL.
  mine.name = first_chars(text_before_nul(kit_control.user_name), 36);
  mine.day = static_cast<int16_t>(the_clock().day_of_month());
  mine.turns = 1;

  // One hold from the first read to the last write: another node's run of the
  // same player waits until this check is complete.
  auto file = open_shared_update(door.daily_record_path, "r+b");
  if (!file) return true;  // the player is let in even when the record cannot be kept

  uint8_t first[kDailyRecordSize] = {};
  file->seek(0, SEEK_SET);
  file->read(first, sizeof first);  // an empty file leaves day 0, never today
  // A file that cannot be read is not taken for an empty one and started
  // anew: the day's records stay, and the player goes in uncounted.
  if (file->read_failed()) {
    close_shared(file);
    return true;
  }
  if (decode_daily_record(first).day != mine.day) {
    start_daily_file(*file, mine);
    close_shared(file);
    return true;
  }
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
  if (!file->seek(offset, SEEK_SET) || file->read(bytes, sizeof bytes) < sizeof bytes) {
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
  if (file->seek(offset, SEEK_SET)) file->write(out.data(), out.size());
  close_shared(file);
  return true;
}
