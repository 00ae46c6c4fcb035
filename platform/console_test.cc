// Tests of the console layer: terminal key sequences as DOS keys, output on
// screen before every wait, pauses through the clock, raw mode on a terminal.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_console.h"

namespace {

// A pipe that stands in for keyboard or screen. An end holding -1 is closed, and the destructor
// skips it. The tests declare their pipes before the console, so the console goes first and its
// last flush still finds the write end open.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
  // Void because ASSERT_EQ returns from the function it stands in. One write must take the whole
  // string; nothing reads meanwhile, so it has to fit in the pipe's buffer.
  void put(std::string_view bytes) const {
    ASSERT_EQ(::write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_write() {
    // With the write end gone, the reader gets what is still buffered and then end of file. The -1
    // keeps the destructor from closing the same number twice.
    close(w);
    w = -1;
  }
  // What has arrived so far, without waiting.
  std::string available() const {
    // The write end is usually still open, so a blocking read on a drained pipe would hang the
    // test. Non-blocking, it gives -1 and ends the loop; the old flags go back afterwards.
    int flags = fcntl(r, F_GETFL);
    fcntl(r, F_SETFL, flags | O_NONBLOCK);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(r, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    fcntl(r, F_SETFL, flags);
    return got;
  }
};

// Every key that a finished input gives, up to its end.
std::vector<int> keys_of(std::string_view bytes) {
  // The bytes are in and the write end is closed before the first read, so the result does not
  // hang on timing: a trailing Esc is settled by end of file, not by the wait.
  Pipe in, out;
  in.put(bytes);
  in.close_write();
  TerminalConsole con(in.r, out.w);
  con.set_escape_wait_ms(5);
  std::vector<int> keys;
  // The bound stops a decoder that fails to report the end; the longest case below gives five
  // keys.
  for (int i = 0; i < 100; ++i) {
    int k = con.get_key();
    if (k == kEndOfInput) break;
    keys.push_back(k);
  }
  return keys;
}

// The bytes are a std::string so that a case can hold a NUL. An extended key takes two entries in
// keys: 0, then its scan code.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

// The modifier is the second parameter, less one, tested for bit 4: in ESC [1;6D, 6 - 1 = 5 has
// it, giving Ctrl+Left (0x73); in ESC [1;2D, 2 - 1 = 1 has not, giving plain Left (0x4B). The x
// after a dropped sequence shows that decoding resumes at the right byte.
TEST(TerminalConsole, MapsTerminalKeysToDosKeys) {
  const std::vector<KeyCase> cases = {
      {"letter", "a", {'a'}},
      {"delete char is backspace", "\x7f", {8}},
      {"ctrl-h is backspace", "\b", {8}},
      {"cr is enter", "\r", {13}},
      {"lf is enter", "\n", {13}},
      {"cr lf is one enter", "\r\n", {13}},
      {"two lf are two enters", "\n\n", {13, 13}},
      {"home xterm", "\x1b[H", {0, 0x47}},
      {"home app mode", "\x1bOH", {0, 0x47}},
      {"home linux console", "\x1b[1~", {0, 0x47}},
      {"home rxvt", "\x1b[7~", {0, 0x47}},
      {"end xterm", "\x1b[F", {0, 0x4F}},
      {"end app mode", "\x1bOF", {0, 0x4F}},
      {"end linux console", "\x1b[4~", {0, 0x4F}},
      {"end rxvt", "\x1b[8~", {0, 0x4F}},
      {"left", "\x1b[D", {0, 0x4B}},
      {"left app mode", "\x1bOD", {0, 0x4B}},
      {"right", "\x1b[C", {0, 0x4D}},
      {"insert", "\x1b[2~", {0, 0x52}},
      {"delete", "\x1b[3~", {0, 0x53}},
      {"ctrl left", "\x1b[1;5D", {0, 0x73}},
      {"ctrl right", "\x1b[1;5C", {0, 0x74}},
      {"ctrl home", "\x1b[1;5H", {0, 0x77}},
      {"ctrl end", "\x1b[1;5F", {0, 0x75}},
      {"ctrl home tilde form", "\x1b[1;5~", {0, 0x77}},
      {"ctrl end tilde form", "\x1b[4;5~", {0, 0x75}},
      {"ctrl left rxvt", "\x1bOd", {0, 0x73}},
      {"ctrl right rxvt", "\x1bOc", {0, 0x74}},
      {"ctrl home rxvt", "\x1b[7^", {0, 0x77}},
      {"ctrl end rxvt", "\x1b[8^", {0, 0x75}},
      {"shift left is left", "\x1b[1;2D", {0, 0x4B}},
      {"ctrl shift left is ctrl left", "\x1b[1;6D", {0, 0x73}},
      {"up and down", "\x1b[A\x1b[B", {0, 0x48, 0, 0x50}},
      {"unknown sequence dropped whole", "\x1b[15~x", {'x'}},
      {"linux console function key dropped", "\x1b[[Ax", {'x'}},
      {"lone esc at the end", "\x1b", {27}},
      {"esc then a letter", "\x1bx", {27, 'x'}},
      {"esc then enter", "\x1b\r", {27, 13}},
      {"esc esc sequence", "\x1b\x1b[D", {27, 0, 0x4B}},
      {"sequence then text", "\x1b[3~ab", {0, 0x53, 'a', 'b'}},
      {"nul as dos gives ctrl-@", std::string("\0", 1), {0, 3}},
      {"eight-bit byte passes", "\xe9", {0xE9}},
      {"plain letters of scan codes", "GKMOw", {'G', 'K', 'M', 'O', 'w'}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.name;
}

// The write end stays open here, so the time-out of the wait settles the Esc, not end of file as
// in the table above.
TEST(TerminalConsole, EscWithNothingAfterItIsTheEscKeyAfterTheWait) {
  Pipe in, out;
  TerminalConsole con(in.r, out.w);
  con.set_escape_wait_ms(5);
  in.put("\x1b");
  EXPECT_EQ(con.get_key(), 27);
  in.put("[D");  // too late to be a sequence: plain text
  EXPECT_EQ(con.get_key(), '[');
  EXPECT_EQ(con.get_key(), 'D');
}

TEST(TerminalConsole, EndOfInputStays) {
  Pipe in, out;
  in.put("y");
  in.close_write();
  TerminalConsole con(in.r, out.w);
  EXPECT_EQ(con.get_key(), 'y');
  EXPECT_EQ(con.get_key(), kEndOfInput);
  EXPECT_EQ(con.get_key(), kEndOfInput);
  // The end is -1, which the echo's test for key > 0 keeps off the screen.
  EXPECT_EQ(con.get_key_echo(), kEndOfInput);
}

TEST(TerminalConsole, OutputIsWrittenBeforeAKeyIsAwaited) {
  Pipe in, out;
  TerminalConsole con(in.r, out.w);
  con.write("Prompt? ");
  con.clear_screen();
  EXPECT_EQ(out.available(), "");  // collected until the wait
  // The key must be there before get_key, whose first read waits without limit.
  in.put("n");
  EXPECT_EQ(con.get_key(), 'n');
  EXPECT_EQ(out.available(), "Prompt? " + std::string(kClearScreen));
}

// A clock that looks at the screen at the moment a pause begins.
struct WatchingClock : FakeClock {
  const Pipe* screen = nullptr;
  std::string seen;
  // Looking at the pipe after the pause could not tell whether the flush came before or after the
  // sleep; looking from inside the sleep can.
  void sleep_ms(int ms) override {
    seen += screen->available();
    FakeClock::sleep_ms(ms);
  }
};

TEST(TerminalConsole, PausesFlushFirstAndSleepThroughTheClock) {
  Pipe in, out;
  WatchingClock clock;
  clock.screen = &out;
  ScopedClock use_clock(clock);
  TerminalConsole con(in.r, out.w);
  con.write("Error!");
  const int64_t start = clock.millis();
  con.pause(2000);
  EXPECT_EQ(clock.seen, "Error!");
  EXPECT_EQ(clock.millis() - start, 2000);

  // Switching pauses off skips the sleep but not the flush, so the text still arrives.
  con.set_pauses(false);
  con.write("more");
  con.pause(3000);
  EXPECT_EQ(clock.sleeps, 1);  // switched off: no sleep
  EXPECT_EQ(out.available(), "more");
}

TEST(TerminalConsole, EchoShowsPlainKeysOnly) {
  Pipe in, out;
  in.put("c\r\x1b[H");
  in.close_write();
  TerminalConsole con(in.r, out.w);
  EXPECT_EQ(con.get_key_echo(), 'c');
  EXPECT_EQ(con.get_key_echo(), 13);
  EXPECT_EQ(con.get_key_echo(), 0);
  EXPECT_EQ(con.get_key_echo(), 0x47);  // the scan code of Home, not a G on the screen
  // A scan code echoed by mistake would still sit in the buffer, as no later key read writes it
  // out; this flush brings it to light.
  con.flush();
  EXPECT_EQ(out.available(), "c\r");
}

TEST(FakeConsole, ScriptsKeysAndRecordsOutputAndPauses) {
  FakeConsole con;
  con.type("ab");
  con.type_extended(0x4B);
  EXPECT_EQ(con.get_key_echo(), 'a');
  EXPECT_EQ(con.get_key(), 'b');
  EXPECT_EQ(con.get_key_echo(), 0);
  EXPECT_EQ(con.get_key_echo(), 0x4B);
  EXPECT_EQ(con.get_key(), kEndOfInput);
  con.clear_screen();
  con.pause(1000);
  EXPECT_EQ(con.out, "a" + std::string(kClearScreen));
  EXPECT_EQ(con.pauses, std::vector<int>{1000});
  EXPECT_EQ(con.clears, 1);
}

TEST(TerminalConsole, RawModeOnATerminalAndBackAgain) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  // Were the terminal not line-buffered to begin with, the check for ICANON below would prove
  // nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    TerminalConsole con(slave, slave);
    ASSERT_TRUE(con.enter_raw_mode());
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_FALSE(during.c_iflag & ICRNL);
    EXPECT_TRUE(during.c_lflag & ISIG);  // Ctrl+C still ends the utility
    // A read that returned no byte would count as the end of input, and that stays for good.
    EXPECT_EQ(during.c_cc[VMIN], 1);

    // Enter on a terminal in raw mode arrives as CR, Backspace as DEL.
    ASSERT_EQ(::write(master, "x\r\x7f", 3), 3);
    EXPECT_EQ(con.get_key(), 'x');
    EXPECT_EQ(con.get_key(), 13);
    EXPECT_EQ(con.get_key(), 8);
  }  // the console going away puts the settings back
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(master);
  close(slave);
}

TEST(TerminalConsole, NoRawModeOnAPipe) {
  Pipe in, out;
  TerminalConsole con(in.r, out.w);
  // The terminal test comes before the hooks are installed, so a refusal changes neither signal
  // handlers nor settings.
  EXPECT_FALSE(con.enter_raw_mode());
}

}  // namespace
