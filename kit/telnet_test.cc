// Tests of the telnet end: commands and subnegotiations out of the input at
// every split point, answers that never loop, and IAC doubling.
#include "kit/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
  f.feed(p, at, 0, data, replies);
  f.feed(p + at, in.size() - at, 0, data, replies);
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
  f.feed(reinterpret_cast<const uint8_t*>(agree.data()), agree.size(), 0, data, replies);
  EXPECT_EQ(replies, "");
  // WILL NAWS, DO TTYPE: refused once each, and not again when repeated.
  const std::string other = bytes({255, 251, 31, 255, 253, 24, 255, 251, 31, 255, 253, 24});
  f.feed(reinterpret_cast<const uint8_t*>(other.data()), other.size(), 0, data, replies);
  EXPECT_EQ(replies, bytes({255, 254, 31, 255, 252, 24}));
  replies.clear();
  // WILL SGA from the client is accepted once; DONT ECHO switches our echo off once.
  const std::string more = bytes({255, 251, 3, 255, 251, 3, 255, 254, 1, 255, 254, 1});
  f.feed(reinterpret_cast<const uint8_t*>(more.data()), more.size(), 0, data, replies);
  EXPECT_EQ(replies, bytes({255, 253, 3, 255, 252, 1}));
  EXPECT_EQ(data, "");
}

// Hostile and broken input: what comes out as the caller's data. Each case is
// a list of reads, each with the time it came at.
struct Hostile {
  const char* name;
  std::vector<std::pair<int64_t, std::string>> reads;
  std::string want;
};

std::vector<Hostile> hostile_cases() {
  const std::string sb39 = bytes({255, 250, 39});
  const std::string se = bytes({255, 240});
  return {
      {"a 600-byte subnegotiation is dropped whole, its R too",
       {{0, sb39 + std::string(600, 'x') + "R" + se + "t"}},
       "t"},
      {"a subnegotiation with doubled IACs and an IAC SB inside",
       {{0, "a" + sb39 + bytes({1, 255, 255, 2, 255, 250, 24, 3}) + se + "b"}},
       "ab"},
      {"a subnegotiation split over slow reads, each pause under the quiet time",
       {{0, "a" + sb39 + "12"}, {400, "34"}, {800, bytes({255})}, {1200, bytes({240}) + "b"}},
       "ab"},
      {"no IAC SE: the typing after a pause is read",
       {{0, "a" + sb39 + std::string(40, 'x')}, {kSubnegotiationQuietMs, "typed"}},
       "atyped"},
      {"no IAC SE, cut after IAC: the typing after a pause is read",
       {{0, sb39 + "xx" + bytes({255})}, {kSubnegotiationQuietMs + 10, "typed"}},
       "typed"},
      {"an endless subnegotiation ends after its bound",
       {{0, sb39 + std::string(kMaxSubnegotiation + 10, 'x') + "typed"}},
       std::string(11, 'x') + "typed"},  // the option byte counts too
      {"IAC at the end of one read, IAC at the start of the next",
       {{0, "a" + bytes({255})}, {0, bytes({255}) + "b"}},
       "a" + bytes({255}) + "b"},
      {"IAC at the end of a read, a command after it",
       {{0, "a" + bytes({255})}, {0, bytes({241}) + "b" + bytes({255})}, {5, bytes({253, 3})}},
       "ab"},
      {"an IAC SE with no subnegotiation is dropped", {{0, "a" + se + "b"}}, "ab"},
  };
}

TEST(TelnetFilter, HostileSequences) {
  for (const Hostile& c : hostile_cases()) {
    TelnetFilter f;
    f.offered();
    std::string data, replies;
    for (const auto& [at, in] : c.reads)
      f.feed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), at, data, replies);
    EXPECT_EQ(data, c.want) << c.name;
    // Split anywhere within the same moment, a single read gives the same.
    if (c.reads.size() == 1 && c.reads[0].second.size() < 1000) {
      for (std::size_t at = 0; at <= c.reads[0].second.size(); ++at) {
        TelnetFilter g;
        g.offered();
        std::string d2, r2;
        feed_split(g, c.reads[0].second, at, d2, r2);
        EXPECT_EQ(d2, c.want) << c.name << ", split at " << at;
      }
    }
  }
}

TEST(TelnetEscape, DoublesEvery255AndNothingElse) {
  std::string out;
  telnet_escape(bytes({'a', 255, 0x16, 1, 255, 255}), out);
  EXPECT_EQ(out, bytes({'a', 255, 255, 0x16, 1, 255, 255, 255, 255}));
  EXPECT_EQ(telnet_offer(), bytes({255, 251, 1, 255, 251, 3}));
}

}  // namespace
