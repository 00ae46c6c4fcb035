// Tests of the telnet end: commands and subnegotiations out of the input at
// every split point, answers that never loop, and IAC doubling.
#include "kit/telnet.h"

#include <gtest/gtest.h>

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Feeds `in` in two parts split at `at`, as two reads.
void feed_split(TelnetFilter& f, const std::string& in, std::size_t at, std::string& data,
                std::string& replies) {
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  f.feed(p, at, data, replies);
  f.feed(p + at, in.size() - at, data, replies);
}

TEST(TelnetFilter, CommandsAndSubnegotiationsLeaveAtEverySplitPoint) {
  // What a client sends after connecting: answers to a BBS's requests, a
  // terminal type, a window size with a doubled 255 inside, then typing with a
  // doubled IAC (a typed 255), a NOP and an AYT.
  const std::string in = bytes({255, 251, 24, 255, 250, 24, 0}) + "ANSI" + bytes({255, 240}) +
                         "ab" + bytes({255, 250, 31, 0, 80, 255, 255, 0, 24, 255, 240}) + "c" +
                         bytes({255, 255}) + "d" + bytes({255, 241, 255, 246}) + "\r";
  const std::string want = "abc" + bytes({255}) + "d\r";
  for (std::size_t at = 0; at <= in.size(); ++at) {
    TelnetFilter f;
    f.offered();
    std::string data, replies;
    feed_split(f, in, at, data, replies);
    EXPECT_EQ(data, want) << "split at " << at;
  }
}

TEST(TelnetFilter, AnswersOfOurOfferAreAbsorbedAndOthersRefusedOnce) {
  TelnetFilter f;
  f.offered();
  std::string data, replies;
  // DO ECHO, DO SGA answer our offer: no reply. A sloppy client repeats them.
  const std::string agree = bytes({255, 253, 1, 255, 253, 3, 255, 253, 1});
  f.feed(reinterpret_cast<const uint8_t*>(agree.data()), agree.size(), data, replies);
  EXPECT_EQ(replies, "");
  // WILL NAWS, DO TTYPE: refused once each, and not again when repeated.
  const std::string other = bytes({255, 251, 31, 255, 253, 24, 255, 251, 31, 255, 253, 24});
  f.feed(reinterpret_cast<const uint8_t*>(other.data()), other.size(), data, replies);
  EXPECT_EQ(replies, bytes({255, 254, 31, 255, 252, 24}));
  replies.clear();
  // WILL SGA from the client is accepted once; DONT ECHO switches our echo off once.
  const std::string more = bytes({255, 251, 3, 255, 251, 3, 255, 254, 1, 255, 254, 1});
  f.feed(reinterpret_cast<const uint8_t*>(more.data()), more.size(), data, replies);
  EXPECT_EQ(replies, bytes({255, 253, 3, 255, 252, 1}));
  EXPECT_EQ(data, "");
}

TEST(TelnetFilter, AnEndlessSubnegotiationDoesNotSwallowTheCallerForGood) {
  TelnetFilter f;
  std::string in = bytes({255, 250, 24}) + std::string(600, 'x') + "typed";
  std::string data, replies;
  f.feed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, replies);
  EXPECT_NE(data.find("typed"), std::string::npos);
}

TEST(TelnetEscape, DoublesEvery255AndNothingElse) {
  std::string out;
  telnet_escape(bytes({'a', 255, 0x16, 1, 255, 255}), out);
  EXPECT_EQ(out, bytes({'a', 255, 255, 0x16, 1, 255, 255, 255, 255}));
  EXPECT_EQ(telnet_offer(), bytes({255, 251, 1, 255, 251, 3}));
}

}  // namespace
