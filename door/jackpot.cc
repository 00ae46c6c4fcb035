// The jackpot: the 1.15 product worked out exactly, the bank cap, and its
// screen, note and news; see jackpot.h.
#include "door/jackpot.h"

#include <limits>
#include <string>

#include "common/text.h"
#include "door/colour_text.h"
#include "door/info.h"
#include "door/news.h"
#include "door/notes.h"
#include "door/screen.h"
#include "door/state.h"
#include "kit/kit.h"

namespace {

// The double nearest 1.15 is exactly kFactor / 2^52 (just below 1.15). The
// product with any 32-bit amount is worked out exactly in integers, which
// gives what an 80-bit long double gives (its 64-bit mantissa never rounds the
// product up to the next whole number) on every machine, also where long
// double is only the 64-bit double. The product needs 84 bits, so the factor
// is taken in two 26-bit halves whose partial products fit in 64 bits (a
// 128-bit integer type is not there on every compiler, 32-bit Windows among them).
constexpr uint64_t kFactor = 5179139571476070;
constexpr int kHalf = 26;  // kFactor is below 2^53; the product is shifted by 52, two halves
constexpr uint64_t kFactorHigh = kFactor >> kHalf;                       // below 2^27
constexpr uint64_t kFactorLow = kFactor & ((uint64_t{1} << kHalf) - 1);  // below 2^26

}  // namespace

int64_t jackpot_product(int32_t amount) {
  const uint64_t a = amount < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(amount))
                                : static_cast<uint64_t>(amount);  // at most 2^31
  // a * kFactor = high * 2^26 + low; its floor over 2^52 is
  // (high + floor(low / 2^26)) / 2^26, rounded down, with no term above 2^59.
  const uint64_t high = a * kFactorHigh;
  const uint64_t low = a * kFactorLow;
  const auto magnitude = static_cast<int64_t>((high + (low >> kHalf)) >> kHalf);
  return amount < 0 ? -magnitude : magnitude;  // truncated toward zero, as the long double gives
}

int32_t jackpot_for(int32_t amount, int32_t bank) {
  int64_t j = jackpot_product(amount);
  // In 64 bits, so that a bank near the top of the 32-bit range cannot wrap
  // the sum round and slip past the cap.
  if (j + bank > jackpot_cap) j = static_cast<int64_t>(jackpot_cap) - bank;
  if (j > std::numeric_limits<int32_t>::max()) j = std::numeric_limits<int32_t>::max();
  if (j < std::numeric_limits<int32_t>::min()) j = std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(j);
}

void award_jackpot(int32_t amount) {
  const int32_t j = jackpot_for(amount, read_info_long(kInfoBonesInBank));
  std::string bank_code = "`b" + std::to_string(j);
  trim_line_end(bank_code);

  const std::string heading = door.news_flash_given ? std::string("``") : note_heading();
  const std::string amount_text = " `@" + std::to_string(j);

  std::string message;
  append_host_text(message, "`9");
  append_host_text(message, read_info_text(kInfoDogName));
  append_host_text(message, "`! hit the jackpot for");

  std::string news = message;  // it says only that the player hit the jackpot

  append_host_text(message, amount_text);
  append_host_text(message, " `%bones!");

  draw_separator();
  kit_show("\n\r");
  kit_colour(kYellow, kBlack);
  kit_repeat(' ', 16);
  std::string shown = message;
  show_coded_text(shown);
  kit_show("\n\r\n\r");
  draw_separator();
  kit_show("\n\r\n\r");
  wait_for_key();

  append_host_text(message, " `n");
  // Announced only once the note that pays it is whole in the notes file.
  if (send_note(heading, message, bank_code, "0", "0") && door.news_enabled == 1)
    post_news(news, 4);
}
