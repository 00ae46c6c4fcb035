// The caller's line: one interface over the local console, standard input and
// output, sockets and the memory line of tests. The kit reads and writes bytes
// through it and never touches a descriptor directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct Line {
  virtual ~Line() = default;
  // Waits up to timeout_ms (-1: no limit) for input. Gives the count of bytes
  // read (more than 0), 0 when the time ran out, -1 when the line is gone.
  virtual int read(uint8_t* data, std::size_t n, int timeout_ms) = 0;
  // Sends all bytes; false when the line is gone.
  virtual bool write(const uint8_t* data, std::size_t n) = 0;
  // What the kit shows in its log as the chosen line.
  virtual std::string describe() const = 0;
  // True for a local terminal (raw mode, status line and sysop keys apply).
  virtual bool is_terminal() const { return false; }
};

// A line over two descriptors (standard input and output, a pty, a pipe pair
// or one socket used both ways). The descriptors are not closed by the line.
std::unique_ptr<Line> make_fd_line(int in_fd, int out_fd, std::string name);

// A line for tests: input comes from a script, output is kept in memory. The
// scripted caller types only while the kit waits for input (a read with a time
// limit above 0), so an input flush never eats the script; `typed_ahead` is
// what arrived before and is there even for a read that does not wait. When
// the script is used up, reads give -1 (the caller hung up) unless
// `hang_up_at_end` is false, in which case they time out.
struct MemoryLine : Line {
  std::string typed_ahead;
  std::string input;
  std::size_t input_pos = 0;
  std::string output;
  bool hang_up_at_end = true;
  bool gone = false;
  int read(uint8_t* data, std::size_t n, int timeout_ms) override;
  bool write(const uint8_t* data, std::size_t n) override;
  std::string describe() const override { return "memory"; }
};
