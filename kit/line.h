// The caller's line: one interface over the local console, standard input and
// output, an inherited telnet socket or serial line (and, in tests, a line in
// memory: tests/support/memory_line.h). The kit reads and writes bytes
// through it and never touches a descriptor directly; telnet framing lives
// inside the socket line.
//
// Output never blocks: a line queues what the system does not take at once
// and sends it as room comes, in write(), while read() waits for input, and in
// send_pending(). The kit bounds the queue and watches the caller's time,
// signals and a line that takes nothing while output waits.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // The descriptors a wait that sleeps in a call of its own watches for the
  // line (at most two, with their poll(2) events: input, and room while output
  // waits); gives their count, 0 where the line has none to give.
  virtual int wait_descriptors(int* /*fd*/, short* /*events*/) const { return 0; }
  // What the kit shows in its log as the chosen line.
  virtual std::string describe() const = 0;
  // True for a terminal on both directions (raw mode applies).
  virtual bool is_terminal() const { return false; }
};

// A read interrupted by a signal that asks the program to stop (platform/stop.h)
// returns at once, so that a hang-up or SIGTERM is acted on.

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
// True when standard input or output `fd` may be a remote caller's line that
// no drop file names: on POSIX what descriptor_is_line takes (never a closed
// descriptor, the null device or a file, where the screens would be lost); on
// Windows any open handle, as a remote caller there comes by handle
// (DOOR32.SYS) and standard input and output are whatever the BBS passed on.
bool standard_may_be_line(int fd);
// True when `fd` is a serial line: a terminal device (on Windows a comm
// device handle), not a pipe, file or socket such as the BBS's own output.
bool descriptor_is_serial(int fd);

// Queued output whose front up to `sent` has gone out: an emptied queue
// starts again at its beginning, and a long sent front is dropped, so that a
// line that keeps sending never holds more than it still has to send.
inline void drop_sent_output(std::string& queued, std::size_t& sent) {
  constexpr std::size_t kCompactAt = 65536;
  if (sent == queued.size()) {
    queued.clear();
    sent = 0;
  } else if (sent >= kCompactAt) {
    queued.erase(0, sent);
    sent = 0;
  }
}
