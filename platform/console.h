// The setup utility's local console: clearing the screen, one key at a time with
// or without echo, pauses, and output that is always on screen before any wait.
#pragma once

#include <deque>
#include <string>
#include <string_view>

// What a key read gives once the keyboard input has ended (a closed pipe, a
// terminal that hung up). It stays so for every later read.
inline constexpr int kEndOfInput = -1;

// The bytes that clear the screen and put the cursor at the top left corner.
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

// Key codes as a DOS console hands them over: plain keys as their character
// (Backspace 8, Enter 13, Esc 27); an extended key as a 0 followed by its scan
// code on the next read.
class Console {
 public:
  virtual ~Console() = default;

  // Output is collected and written out at the latest before a key read or a
  // pause, so that the screen is complete whenever the utility waits.
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
  virtual void clear_screen() = 0;

  // One key without echo, or kEndOfInput.
  int get_key();
  // One key; a plain character is echoed. Neither the 0 of an extended key nor
  // its scan code is echoed.
  int get_key_echo();
  // Waits ms milliseconds without reading keys.
  void pause(int ms);

 protected:
  virtual int next_key() = 0;
  virtual void wait_ms(int ms) = 0;

 private:
  bool scan_code_next_ = false;  // the last key was a 0: the next one is its scan code
};

// The console of a POSIX process: keys from one descriptor, output to another.
// On a terminal the input is switched to raw mode for the run (enter_raw_mode)
// and put back on every way out: a return from main, exit(), and the signals
// that end or stop a process. Terminal escape sequences of the editing keys
// become DOS extended keys, in a pipe just as on a terminal, so that the
// utility can be driven by a script on its standard input.
class TerminalConsole : public Console {
 public:
  TerminalConsole(int in_fd, int out_fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void write(std::string_view bytes) override;
  void flush() override;
  void clear_screen() override;

  // Pauses can be switched off (scripted runs); they sleep through the clock
  // seam of platform/clock.h otherwise.
  void set_pauses(bool on) { pauses_on_ = on; }
  // How long a lone Esc is waited upon before it counts as the Esc key rather
  // than the start of an escape sequence.
  void set_escape_wait_ms(int ms) { escape_wait_ms_ = ms; }

  // Raw mode when the input is a terminal (no line buffering, no echo, Ctrl+S
  // and Ctrl+Q as keys); the terminal's settings are restored at exit and on
  // SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGUSR1,
  // SIGUSR2, and around a stop (SIGTSTP).
  // Only one console in a process can hold the terminal. Gives false when the
  // input is no terminal or cannot be switched.
  bool enter_raw_mode();
  // Puts the terminal's settings back (also done by the exit hooks).
  void leave_raw_mode();

 protected:
  int next_key() override;
  void wait_ms(int ms) override;

 private:
  int read_byte(int timeout_ms);  // a byte, kEndOfInput, or kNoByte after the wait
  int byte_or_pushed(int timeout_ms);
  void decode_escape();
  void push_extended(int scan);

  static constexpr int kNoByte = -2;

  int in_fd_;
  int out_fd_;
  std::string out_;         // output not yet written
  std::deque<int> keys_;    // decoded keys waiting to be read
  std::deque<int> pushed_;  // bytes read ahead that belong to the next key
  bool ended_ = false;      // the input has ended
  bool after_cr_ = false;   // the last byte was a CR: a LF right after it is dropped
  bool pauses_on_ = true;
  int escape_wait_ms_ = 40;
};

// The process's console on standard input and output, made once.
TerminalConsole& standard_console();
