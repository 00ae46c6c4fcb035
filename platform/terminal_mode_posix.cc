// Raw terminal modes; see terminal_mode.h.
#include <unistd.h>

#include "platform/terminal_mode.h"

namespace {

// Gives the mask that clears the named bits: `x &= off(A | B)` leaves every other bit of x alone.
constexpr tcflag_t off(tcflag_t flags) {
  return static_cast<tcflag_t>(~flags);
}

}  // namespace

termios raw_settings(const termios& from, RawMode mode) {
  termios raw = from;
  switch (mode) {
    case RawMode::keys:
      raw.c_lflag &= off(ICANON | ECHO | IEXTEN);
      raw.c_iflag &= off(ICRNL | INLCR | IGNCR | IXON);
      break;
    case RawMode::local_screen:
      raw.c_iflag &= off(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
      raw.c_oflag &= off(OPOST);
      raw.c_cflag |= CS8;
      raw.c_lflag &= off(ECHO | ICANON | IEXTEN | ISIG);
      break;
    case RawMode::serial_line:
      raw.c_iflag &= off(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
      raw.c_oflag &= off(OPOST);
      raw.c_lflag &= off(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
      // CSIZE is a field of several bits, so it is emptied before CS8 goes in.
      raw.c_cflag &= off(CSIZE | PARENB);
      raw.c_cflag |= CS8 | CREAD;
      break;
  }
  // These two count only with ICANON off, which each mode above sees to.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool enter_raw_mode(int fd, RawMode mode, int when, termios& saved) {
  // `saved` is filled before anything changes; where `fd` is no terminal it stays untouched, so it
  // holds nothing to put back.
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return false;
  const termios raw = raw_settings(saved, mode);
  return tcsetattr(fd, when, &raw) == 0;
}
