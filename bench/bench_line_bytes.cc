// Bytes on the caller's line for a scripted run, in ANSI, AVATAR and plain
// mode, beside a naive encoder and the time each would take at 2400 bps; and
// the shared-file wait with the kit's poll (processor used, delay after release).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "door/school.h"
#include "door/screen.h"
#include "door/state.h"
#include "kit/encode.h"
#include "kit/kit.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/shared_open.h"
#include "tests/support/fake_clock.h"
#include "tests/support/kit_for_test.h"
#include "tests/support/memory_line.h"

namespace {

using Step = std::pair<const char*, std::function<void()>>;

// What the gates show to those who do not get in, then a whole visit of a
// player who gets in: the title screen, the school (the testing room, the fee,
// a question answered wrongly) and the exit screen.
const std::vector<Step> kVisit = {
    {"notice: no bones", [] { show_notice(notice_no_bones); }},
    {"notice: turns used", [] { show_notice(notice_turns_used); }},
    {"notice: too few bones", [] { show_notice(notice_not_enough_bones); }},
    {"title screen", show_title_screen},
    {"school visit", enter_school},
    {"exit screen", show_exit_screen},
};
// The caller's keys, taken one by one by the waits of the steps above (the
// exit screen's pause would take any that are left).
constexpr const char* kKeys = "    tpzzzz\r ";

// A host directory with the player's info file, removed at the end.
struct HostDir {
  std::string path;
  HostDir() {
    char tmpl[] = "/tmp/bench_line_bytes.XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/";
    std::vector<std::string> lines = {"7", "1", "0", "`%Rex", "Sysop", "0", "5000", "0"};
    while (lines.size() < 21) lines.push_back("0");
    lines.push_back("10");
    std::ofstream f(path + "INFO.0", std::ios::binary);
    for (const auto& l : lines) f << l << "\r\n";
  }
  ~HostDir() { std::filesystem::remove_all(path); }
};

// What a visit's bytes hold, counted from the line's output: the colour codes
// (ESC [ ... m in ANSI, ^V ^A and the attribute in AVATAR) and their bytes,
// and what a naive encoder would have sent for the same codes.
struct Figures {
  std::size_t bytes = 0;
  int64_t colour_codes = 0;
  int64_t colour_bytes = 0;
  int64_t naive_colour_bytes = 0;  // a full ESC[0;...m for each colour code
};

// ANSI colour numbers in the PC's order (red and blue, yellow and cyan swapped).
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The attribute an SGR parameter list leaves, from the one before.
int apply_sgr(int attr, std::string_view params) {
  std::size_t i = 0;
  do {
    int n = 0;
    while (i < params.size() && params[i] != ';') n = n * 10 + (params[i++] - '0');
    ++i;
    if (n == 0) attr = 0x07;
    if (n == 1) attr |= 0x08;
    if (n == 5) attr |= 0x80;
    if (n >= 30 && n <= 37) attr = (attr & 0xF8) | kPcColour[n - 30];
    if (n >= 40 && n <= 47) attr = (attr & 0x8F) | (kPcColour[n - 40] << 4);
  } while (i <= params.size());
  return attr;
}

void count_colour_codes(TermMode mode, const std::string& out, Figures& f) {
  f.bytes = out.size();
  int attr = 0x07;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (mode == TermMode::avatar && out[i] == '\x16' && i + 2 < out.size() && out[i + 1] == 1) {
      ++f.colour_codes;
      f.colour_bytes += 3;
      std::string full;
      encode_attribute_full(static_cast<unsigned char>(out[i + 2]), full);
      f.naive_colour_bytes += static_cast<int64_t>(full.size());
      i += 2;
    } else if (mode == TermMode::ansi && out[i] == '\x1b' && i + 1 < out.size() &&
               out[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < out.size() &&
             (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';'))
        ++end;
      if (end < out.size() && out[end] == 'm') {
        ++f.colour_codes;
        f.colour_bytes += static_cast<int64_t>(end + 1 - i);
        attr = apply_sgr(attr, std::string_view(out).substr(i + 2, end - i - 2));
        std::string full;
        encode_attribute_full(attr, full);
        f.naive_colour_bytes += static_cast<int64_t>(full.size());
        i = end;
      }
    }
  }
}

Figures run_visit(TermMode mode, bool on_demand) {
  FakeClock clock;  // the exit screen's pause costs no real time
  set_clock(&clock);
  HostDir host;
  reset_door_state();
  door.host_dir = host.path;
  door.program_dir = host.path;
  door.bones_in_paw = 5000;
  seed_random(1);  // the same nags and question in every mode
  auto line = std::make_unique<MemoryLine>();
  line->input = kKeys;  // typed only into waits, so an input flush eats none
  line->hang_up_at_end = false;
  MemoryLine* raw = line.get();
  kit_start_for_test(std::move(line), mode);
  kit_control.program_name = "Rustwag's BARKADEMY v.1.00";
  kit_control.colour_delimiter = '~';
  kit_control.colour_on_demand = on_demand;
  for (const auto& step : kVisit) step.second();
  kit_flush_output();
  Figures f;
  count_colour_codes(mode, raw->output, f);
  set_clock(nullptr);
  return f;
}

long long monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

long long cpu_us() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec +
         u.ru_stime.tv_usec;
}

// The shared-file wait with the kit's poll between attempts, on a real line
// (a pipe that stays silent): another process holds the file for a second.
void measure_shared_wait() {
  HostDir dir;
  const std::string path = dir.path + "HELD.DAT";
  std::ofstream(path) << "x";
  int released[2];
  if (pipe(released) != 0) return;
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    fcntl(fd, F_OFD_SETLK, &lk);
    if (write(released[1], "h", 1) != 1) _exit(1);
    usleep(1000 * 1000);
    const long long at = monotonic_us();
    close(fd);
    if (write(released[1], &at, sizeof at) != sizeof at) _exit(1);
    _exit(0);
  }
  char held;
  if (read(released[0], &held, 1) != 1) return;
  int line_in[2];
  if (pipe(line_in) != 0) return;
  const int sink = open("/dev/null", O_WRONLY);
  kit_start_for_test(make_fd_line(line_in[0], sink, "pipe"), TermMode::ansi);
  shared_set_node(2);
  shared_set_poll(kit_poll);
  shared_set_wait(kit_wait_for_event);
  shared_set_watch(kit_wait_watch);
  const long long wall0 = monotonic_us(), cpu0 = cpu_us();
  auto stream = open_shared(path, "rb");
  const long long got = monotonic_us(), cpu = cpu_us() - cpu0;
  long long release = 0;
  if (read(released[0], &release, sizeof release) != sizeof release) release = got;
  waitpid(holder, nullptr, 0);
  std::printf(
      "\nShared-file wait with the kit's hooks (file held by another process for 1 s): %s, "
      "%lld attempts, %.1f%% of a core while waiting (target under 5%%), file had %.2f ms "
      "after its release (target within 5 ms).\n",
      stream ? "opened" : "NOT opened", static_cast<long long>(shared_wait_stats().attempts),
      100.0 * static_cast<double>(cpu) / static_cast<double>(got - wall0),
      static_cast<double>(got - release) / 1000.0);
  shared_set_node(0);
  shared_set_poll(nullptr);
  shared_set_wait(nullptr);
  shared_set_watch(nullptr);
}

double seconds_at_2400(std::size_t bytes) {
  return static_cast<double>(bytes) * 10.0 / 2400.0;
}

}  // namespace

int main() {
  const Figures ansi = run_visit(TermMode::ansi, false);
  const Figures on_demand = run_visit(TermMode::ansi, true);
  const Figures avatar = run_visit(TermMode::avatar, false);
  const Figures avatar_on_demand = run_visit(TermMode::avatar, true);
  const Figures plain = run_visit(TermMode::plain, false);
  const std::size_t text = ansi.bytes - static_cast<std::size_t>(ansi.colour_bytes);
  const std::size_t naive = text + static_cast<std::size_t>(ansi.naive_colour_bytes);
  // No encoding of the same screen is shorter than its text plus one
  // ESC [ n m (4 bytes) for every colour change that the screen shows (the
  // changes that colour on demand has to send).
  const std::size_t bound = text + 4 * static_cast<std::size_t>(on_demand.colour_codes);

  std::printf("Scripted run:");
  for (const auto& step : kVisit) std::printf(" %s;", step.first);
  std::printf(
      "\n%lld colour codes sent with the next byte, %lld colour changes that the screen shows\n\n",
      static_cast<long long>(ansi.colour_codes), static_cast<long long>(on_demand.colour_codes));
  std::printf("%-44s %8s %10s\n", "encoding", "bytes", "s @2400");
  auto row = [](const char* name, std::size_t bytes) {
    std::printf("%-44s %8zu %10.2f\n", name, bytes, seconds_at_2400(bytes));
  };
  row("ANSI, colour on demand (the kit's default)", on_demand.bytes);
  row("ANSI, each setting with the next byte", ansi.bytes);
  row("AVATAR, colour on demand (default)", avatar_on_demand.bytes);
  row("AVATAR, each setting with the next byte", avatar.bytes);
  row("plain (kit: no codes)", plain.bytes);
  row("naive ANSI (full ESC[0;...m for each code)", naive);
  row("lower bound for the ANSI screen", bound);
  auto above = [bound](std::size_t bytes) {
    return 100.0 * (static_cast<double>(bytes) / static_cast<double>(bound) - 1.0);
  };
  std::printf(
      "\nAbove the lower bound (target: within 10%%): the kit's ANSI %.1f%%, each setting "
      "with the next byte %.1f%%.\nThe naive encoder sends %.2f times the kit's ANSI bytes.\n",
      above(on_demand.bytes), above(ansi.bytes),
      static_cast<double>(naive) / static_cast<double>(on_demand.bytes));
  std::printf("A plain visit sends %.2f of the ANSI one's bytes (target at most 0.9).\n",
              static_cast<double>(plain.bytes) / static_cast<double>(on_demand.bytes));
  measure_shared_wait();
  return 0;
}
