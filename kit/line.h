// The caller's line: one interface over the local console, standard input and
// output, an inherited telnet socket or serial line, and the memory line of
// tests. The kit reads and writes bytes through it and never touches a
// descriptor directly; telnet framing lives inside the socket line.
//
// Output never blocks: a line queues what the system does not take at once
// and sends it as room comes, in write(), while read() waits for input, and in
// send_pending(). The kit bounds the queue and watches the caller's time,
// signals and a line that takes nothing while output waits.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct Line {
  virtual ~Line() = default;
  // Waits up to timeout_ms (-1: no limit) for input, sending queued output
  // meanwhile. Gives the count of data bytes read (more than 0), 0 when the
  // time ran out (or only telnet commands came), -1 when the line is gone. A
  // line that is gone stays gone: it is never read again.
  virtual int read(uint8_t* data, std::size_t n, int timeout_ms) = 0;
  // Queues the bytes and sends what the system takes now, without waiting;
  // false when the line is gone.
  virtual bool write(const uint8_t* data, std::size_t n) = 0;
  // Bytes queued that the system has not taken yet.
  virtual std::size_t pending() const { return 0; }
  // All bytes the system has taken so far (a count that grows while output
  // flows; it stands still on a line that takes nothing).
  virtual int64_t taken() const { return 0; }
  // Waits up to timeout_ms for room and sends what fits; returns early when
  // input is there. Gives false when the line is gone.
  virtual bool send_pending(int /*timeout_ms*/) { return true; }
  // What the kit shows in its log as the chosen line.
  virtual std::string describe() const = 0;
  // True for a terminal on both directions (raw mode applies).
  virtual bool is_terminal() const { return false; }
};

// Set by the kit's signal handler: a read interrupted by a signal returns at
// once, so that a hang-up or SIGTERM is acted on.
extern volatile sig_atomic_t line_stop_requested;

// A line over two descriptors (standard input and output, a pty, a pipe pair).
// The descriptors are not closed by the line. An output descriptor that is no
// socket is made non-blocking for the life of the line, its flags put back at
// the end; a socket is written with non-blocking sends and left as it is.
std::unique_ptr<Line> make_fd_line(int in_fd, int out_fd, std::string name);

// The telnet socket that a BBS handed over (DOOR32.SYS comm type 2): the kit is
// the telnet end (see telnet.h). Sends the WILL ECHO / WILL SGA offer at once.
// At the end the descriptor is closed, never shut down: the BBS still owns the call.
std::unique_ptr<Line> make_telnet_line(int fd, std::string name);

// An open serial line (DOOR32.SYS comm type 1): put into raw 8-bit mode for the
// run, its settings put back and the descriptor closed at the end.
std::unique_ptr<Line> make_serial_line(int fd, std::string name);

// True when `fd` is an open descriptor.
bool descriptor_is_open(int fd);
// True when `fd` is a socket.
bool descriptor_is_socket(int fd);
// True when `fd` can carry a caller: a socket, a terminal or a pipe (not a
// file and not a device such as the null device).
bool descriptor_is_line(int fd);
// True when `fd` is a serial line: a terminal device (on Windows a comm
// device handle), not a pipe, file or socket such as the BBS's own output.
bool descriptor_is_serial(int fd);

// A line for tests: input comes from a script, output is kept in memory. Each
// read gives one byte, as keys come from a real caller. The scripted caller
// types `input` only while the kit waits for input (a read with a time limit
// above 0), so an input flush never eats the script; `typed_ahead` is what
// arrived before and is there even for a read that does not wait. Chunks in
// `later` join `typed_ahead` once the clock (the_clock()) reaches their time;
// a read that finds nothing waits through the clock, so a FakeClock makes
// waits free. When the script is used up, reads give -1 (the caller hung up)
// unless `hang_up_at_end` is false, in which case they time out. `room` is
// how many more bytes the caller takes; what does not fit waits in `queued`
// until a test gives more room.
struct MemoryLine : Line {
  struct Chunk {
    int64_t at_ms;  // the clock's millis() from which the bytes are there
    std::string bytes;
  };
  std::string typed_ahead;
  std::string input;
  std::size_t input_pos = 0;
  std::deque<Chunk> later;
  std::string output;
  bool hang_up_at_end = true;
  bool gone = false;
  int reads = 0;  // calls of read, for tests that look for spinning
  std::size_t room = static_cast<std::size_t>(-1);
  std::string queued;
  int read(uint8_t* data, std::size_t n, int timeout_ms) override;
  bool write(const uint8_t* data, std::size_t n) override;
  std::size_t pending() const override { return queued.size(); }
  int64_t taken() const override { return static_cast<int64_t>(output.size()); }
  bool send_pending(int timeout_ms) override;
  // Moves queued bytes into `output` as far as `room` allows.
  void take_queued();
  std::string describe() const override { return "memory"; }
};
