// In-band answers and sysop keys in the caller's input; see detect.h.
#include "kit/detect.h"

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// ESC [ digits ; digits R, with at most four digits a field.
bool cursor_report_fit(std::string_view s, bool& whole) {
  whole = false;
  static constexpr std::string_view head = "\x1b[";
  for (std::size_t i = 0; i < s.size() && i < 2; ++i)
    if (s[i] != head[i]) return false;
  if (s.size() <= 2) return true;
  int field = 0, digits = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    if (digit(c)) {
      if (++digits > 4) return false;
    } else if (c == ';' && field == 0 && digits > 0) {
      field = 1;
      digits = 0;
    } else if (c == 'R' && field == 1 && digits > 0 && i + 1 == s.size()) {
      whole = true;
      return true;
    } else {
      return false;
    }
  }
  return true;
}

// RIPSCRIP and six digits.
bool rip_answer_fit(std::string_view s, bool& whole) {
  static constexpr std::string_view head = "RIPSCRIP";
  whole = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i < head.size() ? s[i] != head[i] : !digit(s[i])) return false;
  }
  whole = s.size() == head.size() + 6;
  return s.size() <= head.size() + 6;
}

}  // namespace

// A whole match wins over a partial one. A cursor report and the sysop's time keys share the start
// ESC [ 1 ; 3, so a partial fit is only noted while the others are tried: when A comes, the report
// no longer fits and the more-time key is whole.
InBandFilter::Fit InBandFilter::fit(std::string_view s, int64_t now_ms, InBand& kind) const {
  bool partial = false, whole = false;
  if (watching_answers(now_ms)) {
    if (cursor_report_fit(s, whole)) {
      if (whole) {
        kind = InBand::cursor_report;
        return Fit::whole;
      }
      partial = true;
    }
    if (rip_answer_fit(s, whole)) {
      if (whole) {
        kind = InBand::rip_answer;
        return Fit::whole;
      }
      partial = true;
    }
  }
  if (sysop_) {
    auto check = [&](std::string_view keys, InBand k) {
      if (s.size() <= keys.size() && keys.substr(0, s.size()) == s) {
        if (s.size() == keys.size()) {
          kind = k;
          whole = true;
        } else {
          partial = true;
        }
      }
    };
    for (auto keys : kSysopHangUpKeys) check(keys, InBand::sysop_hang_up);
    check(kSysopMoreTimeKeys, InBand::sysop_more_time);
    check(kSysopLessTimeKeys, InBand::sysop_less_time);
    if (whole) return Fit::whole;
  }
  return partial ? Fit::partial : Fit::no;
}

InBand InBandFilter::feed(uint8_t b, int64_t now_ms, std::string& keys) {
  // Swallows up to two line-end bytes after a RIP answer. Another byte, or a late one, ends this
  // and goes on below as normal input.
  if (rip_tail_left_ > 0 && held_.empty()) {
    if ((b == 0 || b == '\r' || b == '\n') && now_ms <= rip_tail_until_) {
      --rip_tail_left_;
      return InBand::none;
    }
    rip_tail_left_ = 0;
  }
  std::string s = held_;
  s.push_back(static_cast<char>(b));
  // Drop leading bytes until what is left could still be a sequence; each
  // dropped byte is a key.
  for (;;) {
    InBand kind = InBand::none;
    switch (fit(s, now_ms, kind)) {
      case Fit::whole:
        held_.clear();
        if (kind == InBand::cursor_report) {
          ++cursor_reports;
          last_report_column = 0;
          // Only the digits between the semicolon and the R are taken: for 80R, 0 * 10 + 8 = 8 and
          // then 8 * 10 + 0 = 80.
          for (std::size_t i = s.find(';') + 1; i + 1 < s.size(); ++i)
            last_report_column = last_report_column * 10 + (s[i] - '0');
        }
        if (kind == InBand::rip_answer) {
          ++rip_answers;
          rip_tail_left_ = 2;
          rip_tail_until_ = now_ms + kRipTailMs;
        }
        return kind;
      case Fit::partial:
        // The hold counts from the first byte, so later bytes of the same sequence do not prolong
        // it.
        if (held_.empty()) held_since_ = now_ms;
        held_ = s;
        return InBand::none;
      case Fit::no:
        keys.push_back(s[0]);
        s.erase(0, 1);
        if (s.empty()) {
          held_.clear();
          return InBand::none;
        }
        // What is left is a new start with its own hold. held_ still has the old bytes here, so
        // the partial case would not set the time.
        held_since_ = now_ms;
        break;
    }
  }
}

void InBandFilter::release(int64_t now_ms, std::string& keys, bool all) {
  if (held_.empty()) return;
  const int64_t hold = held_.size() >= 3 ? kInBandLongHoldMs : kInBandHoldMs;
  if (!all && now_ms - held_since_ < hold) return;
  keys.append(held_);
  held_.clear();
}
