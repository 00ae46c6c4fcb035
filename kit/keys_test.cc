// Tests of the key decoder: each cursor, editing and function key in the
// forms terminals send, whole and split at every point, the lone Esc after
// its wait, and sequences that break off or never end.
#include "kit/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeyCase {
  std::string in;
  std::vector<int> want;
};

std::vector<KeyCase> key_cases() {
  const std::string e = "\x1b";
  return {
      {e + "[A", {kKeyUp}},
      {e + "[B", {kKeyDown}},
      {e + "[C", {kKeyRight}},
      {e + "[D", {kKeyLeft}},
      {e + "OA", {kKeyUp}},  // application cursor mode
      {e + "OD", {kKeyLeft}},
      {e + "[H", {kKeyHome}},
      {e + "OH", {kKeyHome}},
      {e + "[1~", {kKeyHome}},
      {e + "[7~", {kKeyHome}},  // rxvt
      {e + "[F", {kKeyEnd}},
      {e + "OF", {kKeyEnd}},
      {e + "[4~", {kKeyEnd}},
      {e + "[8~", {kKeyEnd}},
      {e + "[2~", {kKeyInsert}},
      {e + "[3~", {kKeyDelete}},
      {e + "[5~", {kKeyPageUp}},
      {e + "[6~", {kKeyPageDown}},
      {e + "OP", {kKeyF1}},
      {e + "OS", {kKeyF1 + 3}},
      {e + "[11~", {kKeyF1}},
      {e + "[[A", {kKeyF1}},  // the Linux console
      {e + "[[E", {kKeyF1 + 4}},
      {e + "[15~", {kKeyF1 + 4}},
      {e + "[17~", {kKeyF1 + 5}},
      {e + "[24~", {kKeyF12}},
      {e + "[1;5C", {kKeyRight}},  // with Ctrl
      {e + "[1;2P", {kKeyF1}},     // with Shift
      {e + "O2P", {kKeyF1}},       // old xterm
      {e + "[3;5~", {kKeyDelete}},
      {e + "[2$", {kKeyInsert}},  // rxvt, with Shift
      {e + "Oa", {kKeyUp}},       // rxvt, with Ctrl
      {e + "[Z", {kKeyOther}},    // Shift-Tab
      {e + "[200~", {kKeyOther}},
      {e + "[?1;2c", {kKeyOther}},
      {e + "[5;10R", {kKeyOther}},  // a cursor report that came late
      {e + "[" + std::string(40, '1') + "~", {kKeyOther}},
      // Around the sequences: text before and after stays text.
      {"a" + e + "[Db", {'a', kKeyLeft, 'b'}},
      {e + e + "[A", {27, kKeyUp}},         // Esc pressed before a cursor key
      {e + "x", {27, 'x'}},                 // Esc, then a letter
      {e + "[1\r", {'\r'}},                 // broken off: the CR is read, the rest dropped
      {e + "[1;" + e + "[C", {kKeyRight}},  // broken off by the next sequence
      {e + "[D\xC3\xA9", {kKeyLeft, 0xC3, 0xA9}},
  };
}

std::vector<int> decode(KeyDecoder& d, const std::string& in, int64_t at) {
  std::vector<int> keys;
  for (char c : in) d.feed(static_cast<uint8_t>(c), at, keys);
  return keys;
}

TEST(KeyDecoder, EachKeyWholeAndSplitAtEveryPoint) {
  for (const KeyCase& c : key_cases()) {
    for (std::size_t at = 0; at <= c.in.size(); ++at) {
      KeyDecoder d;
      // The two parts come a little apart, well inside the wait.
      std::vector<int> keys = decode(d, c.in.substr(0, at), 1000);
      d.release(1000 + kEscapeWaitMs / 2, keys);
      const std::vector<int> rest = decode(d, c.in.substr(at), 1000 + kEscapeWaitMs / 2);
      keys.insert(keys.end(), rest.begin(), rest.end());
      d.release(1000 + kEscapeWaitMs / 2, keys);
      EXPECT_EQ(keys, c.want) << ::testing::PrintToString(c.in) << " split at " << at;
      EXPECT_FALSE(d.holding()) << ::testing::PrintToString(c.in);
    }
  }
}

TEST(KeyDecoder, ALoneEscIsTheEscKeyOnceItsWaitIsOver) {
  KeyDecoder d;
  std::vector<int> keys = decode(d, "\x1b", 0);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(d.wait_left(10), kEscapeWaitMs - 10);
  d.release(kEscapeWaitMs - 1, keys);
  EXPECT_TRUE(keys.empty());
  d.release(kEscapeWaitMs, keys);
  EXPECT_EQ(keys, std::vector<int>{27});
  EXPECT_FALSE(d.holding());
  // A sequence cut off after its start is dropped, not given out as text.
  keys = decode(d, "\x1b[1;", 500);
  d.release(500 + kEscapeWaitMs, keys);
  EXPECT_TRUE(keys.empty());
  keys = decode(d, "A", 600);
  EXPECT_EQ(keys, std::vector<int>{'A'});
}

TEST(KeyDecoder, AnEndlessSequenceKeepsABoundedPart) {
  KeyDecoder d;
  std::vector<int> keys = decode(d, "\x1b[" + std::string(100000, '5'), 0);
  EXPECT_TRUE(keys.empty());
  keys = decode(d, "~z", 0);
  EXPECT_EQ(keys, (std::vector<int>{kKeyOther, 'z'}));
}

}  // namespace
