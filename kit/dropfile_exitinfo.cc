// Reader of EXITINFO.BBS, the binary record of RemoteAccess and QuickBBS, in its
// layouts told apart by the file's size; little-endian, Pascal strings.
#include <vector>

#include "common/text.h"
#include "kit/dropfile_formats.h"
#include "platform/stream.h"

namespace {

// Layout sizes: RA 2.x is 2363 bytes, RA 1.x with its extended block 1493,
// QuickBBS 2.7x more than 476, the basic RA 1.x / QuickBBS record 452 and more.
constexpr std::size_t kRa2Size = 2363;
constexpr std::size_t kBasicSize = 452;

// Offsets shared by every layout.
constexpr std::size_t kBaud = 0;        // Word; 0 = local
constexpr std::size_t kUserName = 241;  // String[35]
constexpr std::size_t kLocation = 277;  // String[25]

// RA 2.x.
constexpr std::size_t kRa2Handle = 507;        // String[35]
constexpr std::size_t kRa2Attribute = 675;     // bit 1 clear screen, bit 2 more prompt, bit 3 ANSI
constexpr std::size_t kRa2Attribute2 = 676;    // bit 1 AVATAR
constexpr std::size_t kRa2Security = 691;      // Word
constexpr std::size_t kRa2ScreenLength = 723;  // Word
constexpr std::size_t kRa2TimeLimit = 1293;    // Word, minutes
constexpr std::size_t kRa2DoesAvt = 2275;      // Boolean
constexpr std::size_t kRa2RipMode = 2276;      // Boolean

// The older, shorter user record (RA 1.x, QuickBBS).
constexpr std::size_t kOldAttribute = 360;     // bits as RA 2.x's Attribute
constexpr std::size_t kOldSecurity = 373;      // Word
constexpr std::size_t kOldScreenLength = 389;  // Word
constexpr std::size_t kOldTimeLimit = 435;     // Word, minutes

uint16_t word_at(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(get_le16(&b[at]));
}

// A Turbo Pascal String[max]: a length byte, then the characters. A length
// above max is taken as max, so a damaged byte never reads past the field.
std::string pascal_string(const std::vector<uint8_t>& b, std::size_t at, std::size_t max) {
  std::size_t n = b[at];
  if (n > max) n = max;
  std::string s(reinterpret_cast<const char*>(&b[at + 1]), n);
  const std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  trim_line_end(s);
  return s;
}

}  // namespace

bool read_exitinfo_bbs(const std::string& path, const std::string& dorinfo, int node, DropInfo& out,
                       std::string& error, FailureKind* kind) {
  FailureKind ignored;
  FailureKind& why_kind = kind ? *kind : ignored;
  why_kind = FailureKind::malformed;
  FileFailure why;
  auto s = open_stream(path, "rb", &why);
  if (!s) {
    error = path + ": cannot be opened for reading (" + failure_reason(why) + ")";
    why_kind = why.kind;
    return false;
  }
  const int64_t size = s->size();
  if (size < static_cast<int64_t>(kBasicSize)) {
    error = path + ": " + std::to_string(size < 0 ? 0 : size) +
            " bytes, shorter than any EXITINFO.BBS layout (at least " + std::to_string(kBasicSize) +
            ")";
    return false;
  }
  // Only the RA 2.x record is read in full; longer files carry nothing more.
  std::vector<uint8_t> b(static_cast<std::size_t>(
      size < static_cast<int64_t>(kRa2Size) ? size : static_cast<int64_t>(kRa2Size)));
  if (s->read(b.data(), b.size()) != b.size()) {
    error = path + ": could not be read in full";
    return false;
  }
  const bool ra2 = b.size() >= kRa2Size;

  out.baud = word_at(b, kBaud);
  out.local = out.baud == 0;
  out.user_name = pascal_string(b, kUserName, 35);
  out.location = pascal_string(b, kLocation, 25);
  uint8_t attribute;
  int32_t minutes;
  if (ra2) {
    out.alias = pascal_string(b, kRa2Handle, 35);
    attribute = b[kRa2Attribute];
    out.avatar = (b[kRa2Attribute2] & 2) != 0 || b[kRa2DoesAvt] != 0;
    out.rip = b[kRa2RipMode] != 0;
    out.security = word_at(b, kRa2Security);
    out.screen_length = word_at(b, kRa2ScreenLength);
    minutes = word_at(b, kRa2TimeLimit);
  } else {
    // The older layouts differ in their tails (AVATAR and RIP flags sit at
    // places the sources disagree on), so only the common record is read.
    attribute = b[kOldAttribute];
    out.security = word_at(b, kOldSecurity);
    out.screen_length = word_at(b, kOldScreenLength);
    minutes = word_at(b, kOldTimeLimit);
  }
  out.screen_clearing = (attribute & 2) != 0;
  out.page_pausing = (attribute & 4) != 0;
  out.ansi = (attribute & 8) != 0 || out.rip;
  set_time_left(out, minutes);
  out.node = node >= 1 ? node : 1;

  // The BBS, the sysop and the port come from the DORINFO1.DEF beside it.
  if (!dorinfo.empty()) {
    std::string ignored;
    DropLines d;
    if (d.load(dorinfo, "DORINFO1.DEF", 12, ignored)) {
      out.system_name = first_chars(d.text(1), 39);
      std::string sysop = d.text(2);
      if (!d.text(3).empty()) sysop += " " + d.text(3);
      out.sysop_name = first_chars(sysop, 39);
      const std::string port = upper_text(d.text(4));
      int32_t p = 0;
      if (port.rfind("COM", 0) == 0 && parse_drop_number(std::string_view(port).substr(3), p)) {
        out.com_port = p;
        if (p == 0) out.local = true;  // COM0: the sysop at the console
      }
    }
  }

  if (out.user_name.empty()) out.user_name = out.alias;
  if (out.user_name.empty()) {
    error = path + ": the user's name (offset 241) is empty";
    return false;
  }
  why_kind = FailureKind::none;
  return true;
}
