// The telnet end of an inherited socket; see telnet.h.
#include "kit/telnet.h"

namespace {

bool we_accept(uint8_t option) {
  return option == kOptEcho || option == kOptSga || option == kOptBinary;
}
bool they_may(uint8_t option) {
  return option == kOptSga || option == kOptBinary;
}

void reply(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

void telnet_escape(std::string_view data, std::string& out) {
  out.reserve(out.size() + data.size());
  for (char c : data) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
}

std::string telnet_offer() {
  std::string s;
  reply(s, kWill, kOptEcho);
  reply(s, kWill, kOptSga);
  return s;
}

void TelnetFilter::offered() {
  ours_[kOptEcho] = ours_[kOptSga] = true;
}

void TelnetFilter::negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  switch (verb) {
    case kDo:
      if (ours_[option]) return;  // already in force (or our own offer's answer)
      if (we_accept(option)) {
        ours_[option] = true;
        reply(replies, kWill, option);
      } else if (!refused_[option]) {
        refused_[option] = true;
        reply(replies, kWont, option);
      }
      return;
    case kDont:
      if (!ours_[option]) return;
      ours_[option] = false;
      reply(replies, kWont, option);
      return;
    case kWill:
      if (theirs_[option]) return;
      if (they_may(option)) {
        theirs_[option] = true;
        reply(replies, kDo, option);
      } else if (!refused_[option]) {
        refused_[option] = true;
        reply(replies, kDont, option);
      }
      return;
    case kWont:
      if (!theirs_[option]) return;
      theirs_[option] = false;
      reply(replies, kDont, option);
      return;
  }
}

void TelnetFilter::feed(const uint8_t* in, std::size_t n, int64_t now_ms, std::string& data,
                        std::string& replies) {
  // A subnegotiation that broke off with a pause: what comes now is typing.
  if ((state_ == State::sb || state_ == State::sb_iac) &&
      now_ms - last_ms_ >= kSubnegotiationQuietMs)
    state_ = State::data;
  if (n > 0) last_ms_ = now_ms;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::data:
        if (b == kIac)
          state_ = State::iac;
        else
          data.push_back(static_cast<char>(b));
        break;
      case State::iac:
        if (b == kIac) {
          data.push_back(static_cast<char>(b));  // a doubled IAC is one 255
          state_ = State::data;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::option;
        } else if (b == kSb) {
          sb_length_ = 0;
          state_ = State::sb;
        } else {
          state_ = State::data;  // NOP, AYT, IP, BRK, GA...: dropped
        }
        break;
      case State::option:
        negotiate(verb_, b, replies);
        state_ = State::data;
        break;
      case State::sb:
        // Contents (TTYPE IS, NAWS...) are not used; only their end is looked for.
        if (b == kIac)
          state_ = State::sb_iac;
        else if (++sb_length_ >= kMaxSubnegotiation)
          state_ = State::data;
        break;
      case State::sb_iac:
        if (b == kSe) {
          state_ = State::data;
        } else {
          // IAC IAC is a literal 255 inside; IAC SB (a client that started
          // again) and any other command are a broken subnegotiation, which is
          // still dropped up to its IAC SE.
          state_ = ++sb_length_ >= kMaxSubnegotiation ? State::data : State::sb;
        }
        break;
    }
  }
}
