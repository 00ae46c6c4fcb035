// Tests of the in-band filter: detection answers and sysop keys out of the
// input, split or late, while arrow keys and ordinary typing pass.
#include "kit/detect.h"

#include <gtest/gtest.h>

namespace {

struct Fed {
  std::string keys;
  std::vector<InBand> seen;
};

// Feeds one byte at a time (one read each), all at time `now`.
Fed feed(InBandFilter& f, std::string_view in, int64_t now = 1000) {
  Fed r;
  for (char c : in) {
    InBand k = f.feed(static_cast<uint8_t>(c), now, r.keys);
    if (k != InBand::none) r.seen.push_back(k);
  }
  return r;
}

TEST(InBandFilter, AnswersAreRemovedAndTypingAroundThemKept) {
  struct Case {
    std::string in, keys;
    int reports, rips;
  };
  const Case cases[] = {
      {"\x1b[24;80R", "", 1, 0},
      {"y\x1b[5;10Rn", "yn", 1, 0},
      {"RIPSCRIP015400\r\n", "", 0, 1},  // its line end belongs to it
      {"RIPSCRIP015400x\r", "x\r", 0, 1},
      {"RRIPSCRIP015410", "R", 0, 1},          // an R typed just before
      {"\x1b[A\x1b[B", "\x1b[A\x1b[B", 0, 0},  // arrow keys are keys
      {"\x1b[12;Rx", "\x1b[12;Rx", 0, 0},      // no column: not an answer
      {"RIPx", "RIPx", 0, 0},
      {"\x1b[1;1R\x1b[1;1R", "", 2, 0},
  };
  for (const auto& c : cases) {
    InBandFilter f;
    f.watch_answers(5000);
    Fed r = feed(f, c.in);
    EXPECT_EQ(r.keys, c.keys) << c.in;
    EXPECT_EQ(f.cursor_reports, c.reports) << c.in;
    EXPECT_EQ(f.rip_answers, c.rips) << c.in;
  }
}

TEST(InBandFilter, AHeldStartIsGivenOutAfterTheHold) {
  InBandFilter f;
  f.watch_answers(5000);
  Fed r = feed(f, "\x1b", 1000);  // a lone Escape key
  EXPECT_EQ(r.keys, "");
  EXPECT_TRUE(f.holding());
  std::string keys;
  f.release(1000 + kInBandHoldMs - 1, keys);
  EXPECT_EQ(keys, "");
  f.release(1000 + kInBandHoldMs, keys);
  EXPECT_EQ(keys, "\x1b");
}

TEST(InBandFilter, AfterItsWindowAnAnswerIsPlainInput) {
  InBandFilter f;
  f.watch_answers(5000);
  Fed r = feed(f, "\x1b[5;10R", 6000);
  EXPECT_EQ(r.keys, "\x1b[5;10R");
}

TEST(InBandFilter, SysopKeysOnlyWhenWatched) {
  InBandFilter f;
  Fed r = feed(f, "\x1bh");
  EXPECT_EQ(r.keys, "\x1bh");
  f.watch_sysop_keys(true);
  r = feed(f, "a\x1bh\x1b[1;3A\x1b[1;3B\x1b[D");
  EXPECT_EQ(r.keys, "a\x1b[D");
  EXPECT_EQ(r.seen, (std::vector<InBand>{InBand::sysop_hang_up, InBand::sysop_more_time,
                                         InBand::sysop_less_time}));
}

}  // namespace
