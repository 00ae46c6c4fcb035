// Fuzz target: the caller's line as the kit takes it in, the telnet filter
// (negotiation, subnegotiations, escaped IAC) and then the key decoder
// (escape sequences of the terminal keys), fed in pieces at moving times.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "kit/keys.h"
#include "kit/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  TelnetFilter telnet;
  if (in.ConsumeBool()) telnet.offered();
  KeyDecoder keys;
  int64_t now = 0;
  std::vector<int> decoded;
  while (in.remaining_bytes() > 0) {
    now += in.ConsumeIntegralInRange<int64_t>(0, 1000);
    const std::string piece = in.ConsumeRandomLengthString(512);
    std::string bytes, replies;
    telnet.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), now, bytes, replies);
    if (bytes.size() > piece.size()) std::abort();  // the filter never adds data
    for (char c : bytes) keys.feed(static_cast<uint8_t>(c), now, decoded);
    keys.release(now + in.ConsumeIntegralInRange<int64_t>(0, 200), decoded);
    if (keys.wait_left(now) < 0) std::abort();
  }
  for (int k : decoded)
    if (k < 0 || k > kKeyOther) std::abort();
  return 0;
}
