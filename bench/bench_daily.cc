// The cost of the daily check, as a node above 1 makes it (KELPO.DAT held from
// the first read to the last write), for a player whose turns are used up and
// whose record is the last of the file: with 10 records and with 1,000,000,
// beside a plain buffered read of the large file's bytes.
//   bench_daily [rounds]
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "door/daily.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/clock.h"
#include "platform/shared_open.h"

namespace {

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// `count` records of today, the last one the player's with every turn used.
void make_records(const std::string& path, int count, int16_t turns) {
  const int16_t today = static_cast<int16_t>(the_clock().day_of_month());
  std::string all;
  all.reserve(static_cast<std::size_t>(count) * kDailyRecordSize);
  for (int k = 1; k < count; ++k) {
    auto r = encode_daily_record({"Player " + std::to_string(k), today, 1});
    all.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  auto r = encode_daily_record({"Demo User", today, turns});
  all.append(reinterpret_cast<const char*>(r.data()), r.size());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
}

// Median milliseconds of one check (each one turned away, the file unchanged).
double median_check_ms(int rounds, bool& right) {
  std::vector<double> ms;
  right = true;
  for (int r = 0; r < rounds; ++r) {
    const int64_t t0 = now_ns();
    const bool let_in = check_daily_turns();
    ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
    if (let_in) right = false;
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Median milliseconds of reading the whole file in 64 KiB blocks, nothing else.
double median_plain_read_ms(const std::string& path, int rounds) {
  std::vector<double> ms;
  std::vector<char> block(64 * 1024);
  for (int r = 0; r < rounds; ++r) {
    const int64_t t0 = now_ns();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    while (std::fread(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  char tmpl[] = "/tmp/bench_daily.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";

  kit_control.user_name = "Demo User";
  door.program_dir = dir;
  door.daily_record_path = dir + "KELPO.DAT";
  door.turns_per_day = 2;
  shared_set_node(2);

  bool right_small = false, right_big = false;
  make_records(door.daily_record_path, 10, 2);
  const double small = median_check_ms(rounds, right_small);
  make_records(door.daily_record_path, 1'000'000, 2);
  const double big = median_check_ms(rounds, right_big);
  const double plain = median_plain_read_ms(door.daily_record_path, rounds);
  std::filesystem::remove_all(dir);

  std::printf("daily check on a node above 1, the player's turns used, median of %d:\n", rounds);
  std::printf("  KELPO.DAT of 10 records         %8.3f ms   (anchor)%s\n", small,
              right_small ? "" : "   WRONG: let in");
  std::printf("  KELPO.DAT of 1,000,000 records  %8.3f ms   %.0f times the anchor%s\n", big,
              small > 0 ? big / small : 0.0, right_big ? "" : "   WRONG: let in");
  std::printf("  a plain read of those 41 MB     %8.3f ms   (anchor of the large file)\n", plain);
  std::printf("  check beside plain read         %8.3f ms : %.3f ms = %.2f times (at most 1.30)\n",
              big, plain, plain > 0 ? big / plain : 0.0);
  return right_small && right_big ? 0 : 1;
}
