// In-band sequences in the caller's input that are not key presses: the
// terminal's answers to the detection queries (a cursor position report
// ESC [ row ; col R and RIPSCRIP with six version digits), which may arrive
// late or split across reads, and the sysop's keys on the local console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a complete sequence was.
enum class InBand {
  none,
  cursor_report,
  rip_answer,
  sysop_hang_up,
  sysop_more_time,
  sysop_less_time
};

// The sysop's keys (local console only), as terminals send them:
// Alt-H (ESC h or ESC H), Alt-Up (ESC [ 1 ; 3 A) and Alt-Down (ESC [ 1 ; 3 B).
inline constexpr std::string_view kSysopHangUpKeys[] = {"\x1bh", "\x1bH"};
inline constexpr std::string_view kSysopMoreTimeKeys = "\x1b[1;3A";
inline constexpr std::string_view kSysopLessTimeKeys = "\x1b[1;3B";

// How long a started sequence is held back before its bytes are given out as
// keys after all (a lone Escape, or an R typed on its own); once three bytes
// of it are in (ESC [ digit, RIP), it is an answer on a slow link rather than
// typing, and it is waited for longer.
inline constexpr int64_t kInBandHoldMs = 150;
inline constexpr int64_t kInBandLongHoldMs = 1000;
// How soon after a RIP answer its line end must come to be taken as part of it.
inline constexpr int64_t kRipTailMs = 100;

class InBandFilter {
 public:
  // Answers are removed until `until_ms` (0: not at all).
  void watch_answers(int64_t until_ms) { answers_until_ = until_ms; }
  void watch_sysop_keys(bool on) { sysop_ = on; }
  bool watching_answers(int64_t now_ms) const { return now_ms < answers_until_; }

  // Takes one byte; appends to `keys` what is certainly no part of a sequence.
  // Gives the kind of a sequence that this byte completed.
  InBand feed(uint8_t b, int64_t now_ms, std::string& keys);
  // Gives out held bytes once they have waited their hold, or at once when `all`.
  void release(int64_t now_ms, std::string& keys, bool all = false);
  // True while the start of a sequence is held back (an answer on its way).
  bool holding() const { return !held_.empty(); }

  int cursor_reports = 0;  // complete answers seen since the start
  int rip_answers = 0;
  int last_report_column = 0;  // the column of the last cursor report

 private:
  // Whether `s` is a whole sequence (its kind), the start of one (partial), or neither.
  enum class Fit { no, partial, whole };
  Fit fit(std::string_view s, int64_t now_ms, InBand& kind) const;

  std::string held_;
  // Some terminals end their RIP answer with a NUL, CR or LF (or CR LF); up to
  // two of those right after it belong to the answer.
  int rip_tail_left_ = 0;
  int64_t rip_tail_until_ = 0;
  int64_t held_since_ = 0;
  int64_t answers_until_ = 0;
  bool sysop_ = false;
};
