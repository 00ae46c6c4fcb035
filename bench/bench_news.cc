// The cost of adding one news item, as a node above 1 adds it (the file held
// from open to close), to a DOG.NWS of 1 KiB and to one of 30 MiB: the hold
// must not grow with the news already in the file.
//   bench_news [rounds]
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/shared_files.h"
#include "door/news.h"
#include "door/state.h"
#include "kit/kit.h"
#include "platform/shared_open.h"

namespace {

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A news file of about `bytes` bytes of ordinary items.
void make_news(const std::string& path, std::size_t bytes) {
  std::string item = "`!`9Rex`$ gained`@ 1`% max hit point`0 in `$Rustwag's BARKADEMY`!!\r\n" +
                     std::string(kNewsSeparator) + "\r\n";
  std::string all;
  all.reserve(bytes + item.size());
  while (all.size() < bytes) all += item;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
}

// Median milliseconds of one post_news, the file put back to its size between rounds.
double median_add_ms(const std::string& path, int rounds) {
  const auto size = std::filesystem::file_size(path);
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    std::string message = "`9Rex`$ gained`@ 1`% max hit point";
    const int64_t t0 = now_ns();
    post_news(message, 0);
    ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
    std::filesystem::resize_file(path, size);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  char tmpl[] = "/tmp/bench_news.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  const std::string path = dir + "DOG.NWS";

  kit_control.program_name = "Rustwag's BARKADEMY v.1.00";
  door.host_dir = dir;
  shared_set_node(2);

  make_news(path, 1024);
  const double small = median_add_ms(path, rounds);
  make_news(path, std::size_t{30} << 20);
  const double big = median_add_ms(path, rounds);
  std::filesystem::remove_all(dir);

  std::printf("news item added on a node above 1, median of %d:\n", rounds);
  std::printf("  DOG.NWS of 1 KiB     %8.3f ms   (anchor)\n", small);
  std::printf("  DOG.NWS of 30 MiB    %8.3f ms   %.2f times the anchor (target: at most 2)\n", big,
              small > 0 ? big / small : 0.0);
  return 0;
}
