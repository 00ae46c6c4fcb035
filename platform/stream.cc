// DOS-style file streams, the part every system shares: the modes, the text
// rules (line ends, Ctrl-Z, line limits) and the stop request; see stream.h.
#include "platform/stream.h"

#include <csignal>

namespace {
// Set by request_stop, which a signal handler calls: a plain flag is all such
// a handler may touch.
volatile std::sig_atomic_t stop_flag = 0;
}  // namespace

void request_stop() {
  stop_flag = 1;
}
bool stop_requested() {
  return stop_flag != 0;
}

bool parse_stream_mode(std::string_view mode, StreamMode& out) {
  if (mode.empty()) return false;
  StreamMode m;
  switch (mode[0]) {
    case 'r':
      m.read = true;
      break;
    case 'w':
      m.write = m.create = m.truncate = true;
      break;
    case 'a':
      m.write = m.create = m.append = true;
      break;
    default:
      return false;
  }
  for (char c : mode.substr(1)) {
    if (c == '+')
      m.read = m.write = true;
    else if (c == 'b')
      m.text = false;
    else if (c == 't')
      m.text = true;
    else
      return false;
  }
  out = m;
  return true;
}

Stream::Stream(int fd, const StreamMode& mode) : fd_(fd), mode_(mode) {}

bool Stream::read_line(std::string& out, std::size_t max_chars) {
  if (eof_ || max_chars == 0) return false;
  std::string line;
  while (line.size() < max_chars) {
    int c = next_byte();
    if (c < 0 || (mode_.text && c == 26)) {  // Ctrl-Z ends a text file
      eof_ = true;
      break;
    }
    if (mode_.text && c == '\r') {
      int d = next_byte();
      if (d == '\n') {
        c = '\n';
      } else if (d >= 0) {
        --pos_;  // a lone CR stays a CR
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty()) return false;
  out = std::move(line);
  return true;
}

bool Stream::write_text(std::string_view text) {
  if (!mode_.text) return write(text.data(), text.size()) == text.size();
  const std::string out = dos_text(text);
  return write(out.data(), out.size()) == out.size();
}

std::string dos_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}
