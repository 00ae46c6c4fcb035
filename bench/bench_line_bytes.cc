// Bytes on the caller's line for a scripted visit, in ANSI, AVATAR and plain
// mode, beside a naive encoder and the time each would take at 2400 bps.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "door/startup.h"
#include "kit/kit.h"
#include "platform/clock.h"

namespace {

// What the door sends in a visit that the kit's memory line can replay: the
// start-up screens and each gate's notice, as the door shows them. When the
// school runs in a scripted form, its rooms join this list.
const std::vector<std::pair<const char*, std::function<void()>>> kVisit = {
    {"title screen", show_title_screen},
    {"notice: no bones", [] { show_notice(notice_no_bones); }},
    {"notice: turns used", [] { show_notice(notice_turns_used); }},
    {"notice: too few bones", [] { show_notice(notice_not_enough_bones); }},
    {"separator", draw_separator},
    {"exit screen", show_exit_screen},
};

struct Figures {
  std::size_t bytes = 0;
  KitStats stats;
};

Figures run_visit(TermMode mode) {
  FakeClock clock;  // the exit screen's pause costs no real time
  set_clock(&clock);
  auto line = std::make_unique<MemoryLine>();
  // One key a second: an input flush finds none waiting, each key wait gets one.
  for (int i = 1; i <= 32; ++i) line->later.push_back({clock.now_ms + 1000 * i, "\r"});
  line->hang_up_at_end = false;
  MemoryLine* raw = line.get();
  kit_start_for_test(std::move(line), mode);
  kit_control.program_name = "Rustwag's BARKADEMY v.1.00";
  kit_control.colour_delimiter = '~';
  for (const auto& step : kVisit) step.second();
  kit_flush_output();
  Figures f{raw->output.size(), kit_stats()};
  set_clock(nullptr);
  return f;
}

double seconds_at_2400(std::size_t bytes) {
  return static_cast<double>(bytes) * 10.0 / 2400.0;
}

}  // namespace

int main() {
  const Figures ansi = run_visit(TermMode::ansi);
  const Figures avatar = run_visit(TermMode::avatar);
  const Figures plain = run_visit(TermMode::plain);
  const std::size_t text = ansi.bytes - static_cast<std::size_t>(ansi.stats.attribute_bytes);
  const std::size_t naive = text + static_cast<std::size_t>(ansi.stats.naive_attribute_bytes);
  const std::size_t eager = text + static_cast<std::size_t>(ansi.stats.eager_attribute_bytes);
  // No encoding of the same screen is shorter than its text plus one
  // ESC [ n m (4 bytes) for every colour change that the screen shows.
  const std::size_t bound = text + 4 * static_cast<std::size_t>(ansi.stats.attribute_sends);

  std::printf("Scripted visit:");
  for (const auto& step : kVisit) std::printf(" %s;", step.first);
  std::printf("\n%lld colour settings by the door, %lld colour codes sent in ANSI\n\n",
              static_cast<long long>(ansi.stats.attribute_calls),
              static_cast<long long>(ansi.stats.attribute_sends));
  std::printf("%-44s %8s %10s\n", "encoding", "bytes", "s @2400");
  auto row = [](const char* name, std::size_t bytes) {
    std::printf("%-44s %8zu %10.2f\n", name, bytes, seconds_at_2400(bytes));
  };
  row("ANSI (kit: lazy, only what changed)", ansi.bytes);
  row("AVATAR (kit: ^V^A, ^Y runs)", avatar.bytes);
  row("plain (kit: no codes)", plain.bytes);
  row("ANSI sent at every changing setting", eager);
  row("naive ANSI (full ESC[0;...m every setting)", naive);
  row("lower bound for the ANSI screen", bound);
  std::printf(
      "\nANSI is %.1f%% above the lower bound (target: within 10%%); the naive encoder "
      "sends %.1f times the kit's ANSI bytes.\n",
      100.0 * (static_cast<double>(ansi.bytes) / static_cast<double>(bound) - 1.0),
      static_cast<double>(naive) / static_cast<double>(ansi.bytes));
  return 0;
}
