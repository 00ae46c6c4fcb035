// Runs a built program as a caller or sysop would meet it: on pipes or on a
// pty, with a script of "wait for this text, then type that", and collects
// every byte it writes and its exit code.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RunOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path, unless `program` is set
  std::string program;            // the file to run, when it differs from argv[0]
  std::string cwd;                // empty: the current directory
  std::vector<std::string> env;   // extra NAME=value entries
  bool pty = false;               // a pseudo terminal instead of pipes
  // One socket for standard input, output and error, as inetd starts a
  // program (read with output(); errors() stays empty).
  bool socket = false;
  // With `pty`: false (the default) gives the program a session of its own with
  // the terminal as its controlling terminal; true leaves it in this session,
  // in a process group of its own, so that a stop signal really stops it.
  bool pty_in_this_session = false;
  // With `pty`: the test holds the terminal open as well, so that its settings
  // can be read (terminal_modes) also after the program has ended; its end is
  // then seen only by wait(), not by the output ending.
  bool hold_terminal = false;
  std::vector<int> keep_fds;  // descriptors the program inherits as they are
  uid_t run_as = 0;           // another user's id for the run (with that user's group), when not 0
  // The program's clocks as faketime sets them, for example kFastClock; empty:
  // the real clocks. The clock library is preloaded into the program itself
  // (faketime's own wrapper would stay between as the parent), so pid() is
  // still the program's and argv[0] stays as given; the programs it starts
  // inherit the setting.
  std::string faketime;
  // What a BBS may leave the program: signals blocked when it starts, a
  // file-size limit in bytes and a limit of open files (-1: as this process
  // has them), standard input, output and error closed (the test then sees
  // only the exit code).
  std::vector<int> blocked_signals;
  int64_t file_size_limit = -1;
  int open_files_limit = -1;
  bool close_standard_fds = false;
};

// Every clock of the program twenty times as fast: the exit screen's
// two-second pause takes a tenth of a second. For runs whose pauses and waits
// are not what the test looks at; a run where the test must answer the
// program within one of its waits (terminal detection, a time-out) stays on
// the real clock.
inline constexpr const char* kFastClock = "+0 x20";

class Session {
 public:
  explicit Session(const RunOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads output until `text` appears after the read mark, which then moves
  // past it. False when it did not appear within timeout_ms or the program ended.
  bool expect(std::string_view text, int timeout_ms = 10000);
  // Like expect, for the first of several texts to appear; gives its index, or -1.
  int expect_any(const std::vector<std::string>& texts, int timeout_ms = 10000);
  // Sends bytes to the program's input.
  void send(std::string_view bytes);
  // Closes the program's input (a hang-up on a pipe).
  void close_input();
  // Waits for the program to end; gives its exit code, 128 + signal when a
  // signal ended it, or -1 when it was still running after timeout_ms (it is
  // then killed).
  int wait(int timeout_ms = 20000);
  pid_t pid() const { return pid_; }
  // Waits until the program has read every byte sent to it so far (pipes
  // only); false when it had not after timeout_ms.
  bool input_taken(int timeout_ms = 10000);
  // The pseudo terminal's settings, with `hold_terminal`, also after the
  // program has ended. False on pipes and without `hold_terminal`.
  bool terminal_modes(termios& out) const;
  // Everything written to standard output (and, on a pty, standard error).
  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }

 private:
  void pump(int timeout_ms);

  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  int terminal_fd_ = -1;  // the pty's program side, with hold_terminal
  std::string out_, err_;
  std::size_t mark_ = 0;
  bool ended_ = false;
  int status_ = 0;
};

// Runs a program to its end with all of `input` sent at once.
struct RunResult {
  int exit_code;
  std::string output, errors;
};
RunResult run_program(const RunOptions& options, std::string_view input = {},
                      int timeout_ms = 20000);

// Waits until no byte is left unread on `fd`: a pipe, or a socket whose other
// end a program reads (give this process's copy of the program's descriptor).
// False when bytes were still there after timeout_ms.
bool wait_until_read(int fd, int timeout_ms = 10000);
