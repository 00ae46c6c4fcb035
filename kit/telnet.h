// The telnet end of a socket that the BBS handed to the door: IAC doubling on
// output, and an input filter that takes commands, option negotiation and
// subnegotiations out of the caller's bytes, keeping its state across reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                         kSe = 240;
inline constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3;

// Bounds of a subnegotiation without its end: no real one comes near either.
inline constexpr int64_t kSubnegotiationQuietMs = 500;
inline constexpr std::size_t kMaxSubnegotiation = 65536;

// Appends `data` to `out` with every 0xFF doubled; the last step before the wire.
void telnet_escape(std::string_view data, std::string& out);

// The door's opening offer: WILL ECHO (the door echoes, the client stops its
// local echo) and WILL SGA (character at a time). Nothing more is asked for.
std::string telnet_offer();

// Input side of the telnet end. Options are kept per side: the door accepts
// ECHO, SGA and BINARY for itself and SGA and BINARY from the client, refuses
// everything else once, and never answers a request for the state already in
// force, so two ends can never loop on each other. A sloppy client that
// repeats DO ECHO after our WILL ECHO is absorbed without a reply.
class TelnetFilter {
 public:
  // Call once the offer has been sent, so that its answers are absorbed.
  void offered();
  // Appends the caller's data bytes of `in`, which came at now_ms, to `data`,
  // and the replies the door owes the client to `replies` (to be sent as they
  // are, not escaped).
  //
  // A subnegotiation (IAC SB ... IAC SE) is dropped whole, whatever its length;
  // its contents are not used. One whose IAC SE never comes ends when the line
  // has been quiet for kSubnegotiationQuietMs, or after kMaxSubnegotiation
  // bytes, so that the caller's typing after it is read.
  void feed(const uint8_t* in, std::size_t n, int64_t now_ms, std::string& data,
            std::string& replies);

 private:
  enum class State { data, iac, option, sb, sb_iac };
  void negotiate(uint8_t verb, uint8_t option, std::string& replies);

  State state_ = State::data;
  uint8_t verb_ = 0;
  std::size_t sb_length_ = 0;  // subnegotiation bytes seen; the contents are dropped
  int64_t last_ms_ = 0;        // when the last bytes came
  bool ours_[256] = {};        // options in force on the door's side
  bool theirs_[256] = {};      // options in force on the client's side
  bool refused_[256] = {};     // options refused once already (either side)
};
