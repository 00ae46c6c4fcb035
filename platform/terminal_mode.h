// The raw modes the programs put a terminal in, in one place: which input and
// output processing each one turns off, and putting a terminal into one. The
// caller keeps the settings from before and puts them back on every way out.
#pragma once

#include <termios.h>

enum class RawMode {
  // The setup utility's keys: one at a time, without echo and without the
  // terminal's CR and LF translation or flow control; Ctrl-C still ends the
  // program and output is processed as before.
  keys,
  // The door's local screen: as above, but no key makes a signal, output goes
  // out unprocessed (the door's own line ends reach the screen unchanged) and
  // characters are 8 bits.
  local_screen,
  // A serial line to the caller: 8 bits, no parity, nothing interpreted in
  // either direction.
  serial_line,
};

// The settings `mode` makes of `from`: one byte is a read, with no time-out.
termios raw_settings(const termios& from, RawMode mode);

// Puts the terminal on `fd` into `mode` (`when` as tcsetattr: TCSANOW,
// TCSAFLUSH...). `saved` receives the settings from before. False when `fd`
// is no terminal or refuses the change; the terminal is then as it was.
bool enter_raw_mode(int fd, RawMode mode, int when, termios& saved);
