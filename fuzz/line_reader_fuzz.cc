// Fuzz target: the DOS-style text stream's line reader (CR LF, bare LF, lone
// CR, Ctrl-Z, the per-read limit) and its binary reads over the same bytes.
// Every byte is accounted for: the lines read give back the file's text.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(1, 600);
  const bool text = in.ConsumeBool();
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const int fd = memfd_create("fuzz-stream", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (!bytes.empty() &&
      ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::lseek(fd, 0, SEEK_SET);
  StreamMode mode;
  parse_stream_mode(text ? "rt" : "rb", mode);
  Stream s(fd, mode);
  std::string line, all;
  while (s.read_line(line, limit)) {
    if (line.empty() || line.size() > limit) std::abort();
    all += line;
  }
  // What the lines hold is the text up to a Ctrl-Z, CR LF read as "\n".
  std::string expected;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (text && c == 26) break;
    if (text && c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    expected += c;
  }
  if (all != expected) std::abort();
  s.seek(0, 0);
  std::string raw(bytes.size() + 1, '\0');
  if (s.read(raw.data(), raw.size()) != bytes.size()) std::abort();
  return 0;
}
