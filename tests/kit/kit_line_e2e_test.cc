// End-to-end runs of the built door on a caller's line: CR LF as one Enter,
// hang-ups at several points of a run, the inactivity time-out, signals,
// terminal detection with answering, silent and late terminals, a run on an
// inherited telnet socket named by DOOR32.SYS, and answers typed with
// cursor keys in them on a local terminal and over telnet.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/open_watch.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tools.h"

namespace {

constexpr int kExitCarrierLost = 3, kExitInactivity = 5, kExitTerminated = 7;

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Processor time of the reaped children so far, in milliseconds.
long long children_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

std::string lines(const std::vector<std::string>& l, const char* end = "\r\n") {
  std::string s;
  for (const auto& x : l) s += x + end;
  return s;
}

// A door directory with KELPO.CFG, a host directory with INFO.2 and DOG2.CFG,
// and a BBS directory for the drop file.
struct DoorSetup {
  TempDir dir;
  std::string graphics = "GR";  // DOOR.SYS line 20: GR ANSI, NG none
  long bones = 0;               // host info line 7
  std::string player = "Rex";   // host info line 4
  std::string extra_config;     // more DOG2.CFG lines
  // The door runs on the fast clock (the exit pause in a tenth of a second)
  // unless the test answers it within one of its waits (detection, a key
  // sequence held back, a time-out), reads the minutes left, or times the
  // door's own time-outs.
  bool real_clock = false;
  std::string port = "COM1:";  // DOOR.SYS line 1
  std::string minutes = "60";  // DOOR.SYS line 19, the minutes left

  void write_files() {
    dir.write("door/KELPO.CFG", lines({dir.path() + "host/", "2", "0"}));
    dir.write("host/INFO.2", lines({"1", "1", "0", player, "Local", "1", std::to_string(bones)}));
    dir.write("host/DOG2.CFG", "Node 2\r\nBBSDir " + dir.path() + "bbs/\r\nLogFileName " +
                                   dir.path() + "door/KELPO.LOG\r\n" + extra_config);
  }
  void write_door_sys() {
    std::vector<std::string> l(52, "0");
    l[0] = port;
    l[1] = "38400";
    l[2] = "8";
    l[3] = "2";
    l[9] = "Sam Caller";
    l[10] = "Dogtown";
    l[14] = "10";
    l[17] = "3600";
    l[18] = minutes;
    l[19] = graphics;
    l[20] = "24";
    dir.write("bbs/DOOR.SYS", lines(l));
  }
  // DOOR32.SYS for this caller: comm type 1 (serial) or 2 (socket) on the
  // line's handle.
  void write_door32_sys(int comm_type, int handle) {
    dir.write("bbs/DOOR32.SYS",
              lines({std::to_string(comm_type), std::to_string(handle), "38400", "Test BBS", "1",
                     "Sam Caller", "Sam", "10", "60", "1", "2"}));
  }
  // Whether the door's log holds the text (the log, where it does not).
  ::testing::AssertionResult logged(const std::string& text) const {
    const std::string log = dir.read("door/KELPO.LOG");
    if (log.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not in KELPO.LOG: " << text << "\n" << log;
  }
  RunOptions options() const {
    RunOptions o;
    o.program = KELPO_EXE;
    o.argv = {dir.path() + "door/KELPO.EXE", "/N:2"};
    o.cwd = dir.path() + "door";
    if (!real_clock) o.faketime = kFastClock;
    return o;
  }
  // The run on a pty of 80 by 25 that shows CP437 as it is.
  RunOptions pty_options() const {
    RunOptions o = options();
    o.pty = true;
    o.env = {"LINES=25", "COLUMNS=80", "KIT_CHARSET=cp437"};
    return o;
  }
  // Local play (node 0) on that pty.
  RunOptions local_console_options() const {
    RunOptions o = pty_options();
    o.argv[1] = "/N:0";
    return o;
  }
};

// The title screen waits for its key with this prompt.
constexpr const char* kPrompt = "PAW A KEY!";

// The shortest visit, on the door's pipes or on the caller's side of its
// line: a key for the title, a key for the notice that sends a caller with no
// bones back to dig; the door then ends.
template <class Line>
::testing::AssertionResult visit_through(Line& line) {
  if (!line.expect(kPrompt)) return ::testing::AssertionFailure() << "no title prompt";
  line.send("\r");
  if (!line.expect("BONES!")) return ::testing::AssertionFailure() << "no notice of the bones";
  line.send("\r");
  return ::testing::AssertionSuccess();
}

// Each key wait takes one key: a CR LF on pipes is one Enter (the LF must not
// answer the next wait), and so is a cursor or a function key's sequence
// (none of its bytes is a key of its own).
TEST(LineE2e, OneKeyEndsEachKeyWait) {
  struct Case {
    const char* name;
    const char* title_key;
    const char* notice_key;
  } cases[] = {
      {"CR LF on pipes", "\r\n", "\r\n"},
      {"Up, then F1", "\x1b[A", "\x1bOP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSetup s;
    s.write_files();
    s.write_door_sys();
    Session run(s.options());
    ASSERT_TRUE(run.expect(kPrompt));
    run.send(c.title_key);
    ASSERT_TRUE(run.expect("Go back and dig up some BONES!"));
    ASSERT_TRUE(run.expect(kPrompt));
    EXPECT_FALSE(run.expect("Now returning to", 600));
    run.send(c.notice_key);
    ASSERT_TRUE(run.expect("Now returning to"));
    EXPECT_EQ(run.wait(), 0);
    // The drop file said ANSI: the RIP query and the UTF-8 probe were sent,
    // before the title.
    EXPECT_EQ(run.output().rfind("\r\x1b[!\x1b[0m\r       \r\r\xEF\xBD\xA1\x1b[6n\r       \r", 0),
              0u);
  }
}

// Where the caller hangs up.
enum class HangUp { at_start, at_title, at_notice, in_school, in_exit_screen };

std::string hang_up_name(const ::testing::TestParamInfo<HangUp>& info) {
  static const char* const names[] = {"AtStart", "AtTitle", "AtNotice", "InSchool", "InExitScreen"};
  return names[static_cast<int>(info.param)];
}

class HangUpE2e : public ::testing::TestWithParam<HangUp> {};

TEST_P(HangUpE2e, EndsAtOnceWithoutProcessorAndLeavesFilesWhole) {
  DoorSetup s;
  // The hang-up must come within the exit screen's pause.
  s.real_clock = GetParam() == HangUp::in_exit_screen;
  const bool in_school = GetParam() == HangUp::in_school || GetParam() == HangUp::in_exit_screen;
  s.bones = in_school ? 1000 : 0;  // rich enough to get in
  s.write_files();
  s.write_door_sys();
  const long long cpu0 = children_cpu_ms();
  Session run(s.options());
  switch (GetParam()) {
    case HangUp::at_start:
      break;
    case HangUp::at_title:
      ASSERT_TRUE(run.expect(kPrompt));
      break;
    case HangUp::at_notice:
      ASSERT_TRUE(run.expect(kPrompt));
      run.send("\r");
      ASSERT_TRUE(run.expect("BONES!"));
      break;
    case HangUp::in_school:
      ASSERT_TRUE(run.expect(kPrompt));
      run.send("\r");
      ASSERT_TRUE(run.expect("eturn to Streets"));
      break;
    case HangUp::in_exit_screen:
      ASSERT_TRUE(run.expect(kPrompt));
      run.send("\r");
      ASSERT_TRUE(run.expect("eturn to Streets"));
      run.send("r");
      ASSERT_TRUE(run.expect("Now returning to"));
      break;
  }
  const long long t0 = now_ms();
  run.close_input();
  const int code = run.wait(5000);
  const long long took = now_ms() - t0, cpu = children_cpu_ms() - cpu0;
  RecordProperty("end_ms", std::to_string(took));
  RecordProperty("cpu_ms", std::to_string(cpu));
  std::printf("ended %lld ms after the hang-up, %lld ms of processor for the whole run\n", took,
              cpu);
  EXPECT_EQ(code, kExitCarrierLost);
  EXPECT_LT(cpu, 500);  // a spinning end would burn the whole wait
  if (in_school) {      // the turn was counted in a whole record
    const std::string dat = s.dir.read("door/KELPO.DAT");
    EXPECT_EQ(dat.size() % 41, 0u);
    EXPECT_NE(dat.find("Sam Caller"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Points, HangUpE2e,
                         ::testing::Values(HangUp::at_start, HangUp::at_title, HangUp::at_notice,
                                           HangUp::in_school, HangUp::in_exit_screen),
                         hang_up_name);

TEST(LineE2e, InactivityTimeoutWarnsThenEnds) {
  DoorSetup s;
  s.real_clock = true;
  s.extra_config = "InactivityTimeout 2\r\n";
  s.write_files();
  s.write_door_sys();
  Session run(s.options());
  ASSERT_TRUE(run.expect(kPrompt));
  const long long t0 = now_ms();
  const int code = run.wait(10000);
  std::printf("ended %lld ms after the last output\n", now_ms() - t0);
  EXPECT_EQ(code, kExitInactivity);
  const std::string& out = run.output();
  const auto warn = out.find("Are you still there?"), end = out.find("Inactivity timeout");
  ASSERT_NE(warn, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(warn, end);
  EXPECT_GT(warn, out.find(kPrompt));
}

// The BBS's node folder belongs to root and the door runs as another user, so
// DOOR.SYS cannot be written back: KELPO.LOG names the file, the step and the
// system's reason, and the caller sees the same screens as when it can.
TEST(LineE2e, ADropFileThatCannotBeWrittenBackIsLogged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  namespace fs = std::filesystem;
  struct Visit {
    std::string screens, log, door_sys;
    int code = -1;
  };
  auto visit = [](bool bbs_writable) {
    DoorSetup s;
    s.write_files();
    s.write_door_sys();
    fs::copy_file(KELPO_EXE, s.dir.file("door/KELPO.EXE"));  // the other user can run it
    fs::permissions(s.dir.path(), fs::perms(0755));
    for (const char* d : {"door", "host"}) fs::permissions(s.dir.file(d), fs::perms(0777));
    for (const char* f : {"host/INFO.2", "host/DOG2.CFG", "door/KELPO.CFG"})
      fs::permissions(s.dir.file(f), fs::perms(0666));
    fs::permissions(s.dir.file("bbs"), fs::perms(bbs_writable ? 0777 : 0755));
    fs::permissions(s.dir.file("bbs/DOOR.SYS"), fs::perms(bbs_writable ? 0666 : 0644));
    RunOptions o = s.options();
    o.program = s.dir.file("door/KELPO.EXE");
    o.run_as = 65534;
    Session run(o);
    Visit v;
    if (run.expect(kPrompt)) {
      run.send("\r");
      if (run.expect("BONES!")) run.send("\r");
    }
    v.code = run.wait();
    v.screens = run.output();
    v.log = s.dir.read("door/KELPO.LOG");
    v.door_sys = s.dir.read("bbs/DOOR.SYS");
    return v;
  };
  const Visit ok = visit(true), refused = visit(false);
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(refused.code, 0);
  EXPECT_EQ(ok.log.find("not written back"), std::string::npos) << ok.log;
  EXPECT_NE(ok.door_sys, refused.door_sys);  // written back in the one, left in the other
  EXPECT_NE(refused.log.find("Drop file not written back: "), std::string::npos) << refused.log;
  EXPECT_NE(
      refused.log.find("bbs/DOOR.SYS: making the temporary file beside it: Permission denied"),
      std::string::npos)
      << refused.log;
  EXPECT_EQ(refused.screens, ok.screens);
}

TEST(LineE2e, SigtermAndSighupEndCleanly) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    DoorSetup s;
    s.write_files();
    s.write_door_sys();
    Session run(s.options());
    ASSERT_TRUE(run.expect(kPrompt));
    kill(run.pid(), sig);
    EXPECT_EQ(run.wait(5000), sig == SIGHUP ? kExitCarrierLost : kExitTerminated) << sig;
  }
}

TEST(LineE2e, DetectionWithAnAnsweringTerminal) {
  DoorSetup s;
  s.real_clock = true;
  s.graphics = "NG";
  s.write_files();
  s.write_door_sys();
  Session run(s.options());
  ASSERT_TRUE(run.expect("\x1b[6n"));
  const long long t0 = now_ms();
  run.send("\x1b[5;10R");
  ASSERT_TRUE(run.expect(kPrompt));
  std::printf("title %lld ms after the answer\n", now_ms() - t0);
  EXPECT_NE(run.output().find("\x1b[0;1;34;40m"), std::string::npos);  // ANSI colours
  EXPECT_FALSE(run.expect("BONES!", 400));  // the answer was no key press
  run.send("\r");
  EXPECT_TRUE(run.expect("BONES!"));
}

TEST(LineE2e, DetectionWithASilentTerminalAndALateAnswer) {
  DoorSetup s;
  s.real_clock = true;
  s.graphics = "NG";
  s.write_files();
  s.write_door_sys();
  Session run(s.options());
  ASSERT_TRUE(run.expect("\x1b[6n"));
  const long long t0 = now_ms();
  ASSERT_TRUE(run.expect(kPrompt));
  std::printf("title %lld ms after the query\n", now_ms() - t0);
  const std::string title = run.output();
  EXPECT_EQ(title.find("\x1b[0;"), std::string::npos);  // plain: no colour codes
  run.send("\x1b[24;");                                 // the answer comes late, in two parts
  ASSERT_TRUE(run.input_taken());
  run.send("80R");
  EXPECT_FALSE(run.expect("BONES!", 600));
  run.send("\r");
  EXPECT_TRUE(run.expect("BONES!"));
}

TEST(LineE2e, LocalPlayOnAScriptedPipeSeesOnlyTheDoorsBytes) {
  DoorSetup s;
  s.write_files();
  s.dir.write("host/INFO.0", lines({"1", "1", "0", "Rex", "Local Larry", "1", "0"}));
  RunOptions o = s.options();
  o.argv[1] = "/N:0";
  Session run(o);
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  EXPECT_EQ(run.wait(), 0);
  const std::string& out = run.output();
  EXPECT_EQ(out.find("\x1b[6n"), std::string::npos);  // no query in local play
  EXPECT_EQ(out.find("\x1b"
                     "7"),
            std::string::npos);  // no status line off a terminal
  // The screen cleared in grey on black, then the title's own first bytes.
  EXPECT_EQ(out.rfind("\x1b[0;37;40m\x1b[2J\x1b[1;1H\n\r\n\r\n\r\n\r", 0), 0u);
}

}  // namespace

namespace {

TEST(LineE2e, LocalPlayOnATerminalKeepsAStatusLineAndTakesSysopKeys) {
  DoorSetup s;
  s.real_clock = true;
  s.write_files();
  s.dir.write("host/INFO.0", lines({"1", "1", "0", "Rex", "Local Larry", "1", "0"}));
  RunOptions o = s.local_console_options();
  Session run(o);
  ASSERT_TRUE(run.expect(kPrompt));
  // The bottom line, fenced off by a scroll region, with the name and time left.
  ASSERT_TRUE(run.expect("\x1b[1;24r"));
  ASSERT_TRUE(run.expect("\x1b[25;1H"));
  ASSERT_TRUE(run.expect("Rustwag's Barkademy"));
  ASSERT_TRUE(run.expect("Local Larry"));
  ASSERT_TRUE(run.expect("60 min left")) << ::testing::PrintToString(run.output());
  run.send("\x1b[1;3A");  // Alt-Up: five more minutes
  ASSERT_TRUE(run.expect("65 min left"));
  run.send("\x1b[1;3B\x1b[1;3B");  // Alt-Down twice
  ASSERT_TRUE(run.expect("55 min left"));
  EXPECT_FALSE(run.expect("BONES!", 300));  // none of them was a key
  run.send("\x1bh");                        // Alt-H: the sysop ends the call
  EXPECT_EQ(run.wait(5000), 6);
  EXPECT_NE(run.output().find("\x1b[r"), std::string::npos);  // the scroll region undone
}

// Stopped from the shell (SIGTSTP) local play gives the terminal back, with
// the whole screen to scroll; continued (fg), it takes raw mode and its status
// line with the scroll region again, and single keys reach it.
TEST(LineE2e, LocalPlayStoppedAndContinuedTakesItsTerminalAgain) {
  DoorSetup s;
  s.write_files();
  s.dir.write("host/INFO.0", lines({"1", "1", "0", "Rex", "Local Larry", "1", "0"}));
  RunOptions o = s.local_console_options();
  o.pty_in_this_session = true;  // so that the stop really stops it
  o.hold_terminal = true;
  Session run(o);
  ASSERT_TRUE(run.expect(kPrompt));
  ASSERT_TRUE(run.expect("60 min left"));
  auto raw = [&run] {
    termios t{};
    return run.terminal_modes(t) && (t.c_lflag & (ICANON | ECHO)) == 0;
  };
  EXPECT_TRUE(raw());
  kill(run.pid(), SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(run.pid(), &status, WUNTRACED), run.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(run.expect("\x1b[r"));  // the scroll region undone before the stop
  EXPECT_FALSE(raw());
  kill(run.pid(), SIGCONT);
  ASSERT_TRUE(run.expect("\x1b[1;24r"));  // the region set again, then the status line
  ASSERT_TRUE(run.expect("60 min left"));
  EXPECT_TRUE(raw());
  run.send("\r");  // one key, no Enter needed after it
  EXPECT_TRUE(run.expect("BONES!"));
  run.send("\x1bh");
  EXPECT_EQ(run.wait(5000), 6);
}

}  // namespace

namespace {

// A loopback TCP connection: `door` is the BBS's end that the door inherits,
// `client` the caller's telnet client.
struct TcpPair {
  int door = -1, client = -1;
  TcpPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    door = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~TcpPair() {
    if (door >= 0) close(door);
    if (client >= 0) close(client);
  }
};

// What the client has received, read as it comes.
struct ClientView {
  int fd;
  std::string got;
  std::size_t mark = 0;
  // Waits until `text` appears after the mark; the mark moves past it.
  bool expect(std::string_view text, int timeout_ms = 10000) {
    const long long until = now_ms() + timeout_ms;
    for (;;) {
      const auto at = got.find(text, mark);
      if (at != std::string::npos) {
        mark = at + text.size();
        return true;
      }
      const long long left = until - now_ms();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  void send(std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// The bytes of a telnet stream with the door's 3-byte negotiation taken out;
// false when a 255 is left that is neither doubled nor a command.
bool strip_telnet(const std::string& in, std::string& data) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto b = static_cast<uint8_t>(in[i]);
    if (b != 255) {
      data.push_back(in[i]);
      continue;
    }
    if (i + 1 >= in.size()) return false;
    const auto c = static_cast<uint8_t>(in[i + 1]);
    if (c == 255) {
      data.push_back(in[i]);
      ++i;
    } else if (c >= 251 && c <= 254 && i + 2 < in.size()) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

struct TelnetDoor : DoorSetup {
  TcpPair tcp;
  using DoorSetup::write_door32_sys;
  void write_door32_sys() { write_door32_sys(2, tcp.door); }
  RunOptions telnet_options() const {
    RunOptions o = options();
    o.keep_fds = {tcp.door};
    return o;
  }
};

TEST(TelnetE2e, AWholeVisitOnAnInheritedTelnetSocket) {
  TelnetDoor s;
  s.real_clock = true;
  ASSERT_GE(s.tcp.door, 0);
  s.bones = 1000;
  s.player = "Rex\xFF";  // a CP437 255 (no-break space) in the name the school shows
  s.write_files();
  s.write_door32_sys();
  Session run(s.telnet_options());
  ClientView client{s.tcp.client, {}, 0};
  // The door's offer comes first; the client agrees, asks for more and sends
  // its window size, none of which may count as a key.
  ASSERT_TRUE(client.expect("\xFF\xFB\x01\xFF\xFB\x03"));
  const char negotiation[] =
      "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0";
  client.send(std::string_view(negotiation, sizeof negotiation - 1));
  ASSERT_TRUE(client.expect(kPrompt));
  EXPECT_FALSE(client.expect("eturn to Streets", 300));  // negotiation was no key press
  client.send("\r\n");  // one Enter: the title's key; the LF must not answer the front room
  ASSERT_TRUE(client.expect("eturn to Streets"));
  ASSERT_TRUE(client.expect("Rex\xFF\xFF"));  // the 255 doubled on the wire
  EXPECT_FALSE(client.expect("TEST FEE", 600));
  client.send("r");
  ASSERT_TRUE(client.expect("Now returning to"));
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.output(), "");  // nothing on standard output: the socket is the line
  std::string data;
  EXPECT_TRUE(strip_telnet(client.got, data));
  EXPECT_NE(data.find("\x1b[0;1;34;40m"), std::string::npos);      // ANSI from DOOR32.SYS
  EXPECT_NE(data.find("\xEF\xBD\xA1\x1b[6n"), std::string::npos);  // only the UTF-8 probe
  EXPECT_EQ(data.find("\x1b[6n"), data.rfind("\x1b[6n"));
  // The door closed its descriptor but did not shut the connection down: the
  // BBS (this test) still holds it, so the caller sees no end of the call.
  pollfd p{s.tcp.client, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0);
  // The log names the line.
  EXPECT_TRUE(s.logged("telnet socket " + std::to_string(s.tcp.door)));
}

TEST(TelnetE2e, TheCallerHangingUpEndsTheRun) {
  TelnetDoor s;
  ASSERT_GE(s.tcp.door, 0);
  s.write_files();
  s.write_door32_sys();
  Session run(s.telnet_options());
  ClientView client{s.tcp.client, {}, 0};
  ASSERT_TRUE(client.expect(kPrompt));
  const long long cpu0 = children_cpu_ms();
  close(s.tcp.client);
  s.tcp.client = -1;
  EXPECT_EQ(run.wait(5000), kExitCarrierLost);
  EXPECT_LT(children_cpu_ms() - cpu0, 500);
}

TEST(TelnetE2e, AHandleThatIsNotOpenFallsBackToStandardInputAndOutput) {
  TelnetDoor s;
  s.write_files();
  s.write_door32_sys(2, 77);
  Session run(s.options());
  ASSERT_TRUE(visit_through(run));
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.output().find('\xFF'), std::string::npos);  // no telnet on standard output
  EXPECT_TRUE(s.logged("handle 77 of DOOR32.SYS is not open"));
}

}  // namespace

namespace {

TEST(LineE2e, AHangUpIsNoticedWhileTheDoorWaitsForAHeldFile) {
  DoorSetup s;
  s.real_clock = true;
  s.bones = 1000;  // the daily record is opened at the third gate
  s.write_files();
  s.write_door_sys();
  s.dir.write("door/KELPO.DAT", "");
  // Another node holds the daily record for longer than this test runs.
  const int held = open(s.dir.file("door/KELPO.DAT").c_str(), O_RDWR | O_CLOEXEC);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lk), 0);
  OpenWatch opens(s.dir.file("door/KELPO.DAT"));
  Session run(s.options());
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  // The door is in its 20-second wait for the file once it has opened it (the
  // wait is a lock request on that open, broken into to watch the line).
  ASSERT_TRUE(opens.wait_for_opens());
  const long long cpu0 = children_cpu_ms(), t0 = now_ms();
  run.close_input();
  EXPECT_EQ(run.wait(10000), kExitCarrierLost);
  std::printf("ended %lld ms after the hang-up\n", now_ms() - t0);
  EXPECT_LT(children_cpu_ms() - cpu0, 500);
  EXPECT_EQ(s.dir.read("door/KELPO.DAT"), "");  // nothing written without the hold
  close(held);
}

}  // namespace

namespace {

// Every question of the bank has the answer Big Red: the caller types "ig red".
void write_bank(DoorSetup& s) {
  std::vector<std::string> q(25, "What colour is the fire dog"), a(25, "Big Red");
  s.dir.write("door/QUESTION.DAT", lines(q));
  s.dir.write("door/ANSWER.DAT", lines(a));
}

// The answer as a caller with a modern terminal types it: a typo mended with
// Left, and Home, End, Right, Delete, Up and F1 pressed on the way.
const std::string kAnswerWithCursorKeys =
    "ig\x1b[H\x1b[F rex\x1b[Dd\x1b[C\x1b[3~\x1b[A\x1bOP\x1b[1;5D"
    "d\r";

// A wrong answer brings fleas; no right answer ever gains any.
bool judged_wrong(const std::string& out) {
  const auto at = out.find("flea");
  return at != std::string::npos && out.rfind("gained", at) != std::string::npos &&
         at - out.rfind("gained", at) < 40;
}

TEST(LineE2e, AnAnswerTypedWithCursorKeysIsRightOnALocalTerminal) {
  DoorSetup s;
  s.real_clock = true;
  s.write_files();
  write_bank(s);
  s.dir.write("host/INFO.0", lines({"1", "1", "0", "Rex", "Local Larry", "1", "5000"}));
  RunOptions o = s.local_console_options();
  Session run(o);
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\x1b[A\r");  // a cursor key at the title is no key; Enter is
  ASSERT_TRUE(run.expect("eturn to Streets"));
  run.send("\x1b[B\x1bOQt");  // nor in the menus: the front room is drawn once
  ASSERT_TRUE(run.expect("uit\n\r"));
  EXPECT_EQ(run.output().find("eturn to Streets"), run.output().rfind("eturn to Streets"));
  run.send("p");
  ASSERT_TRUE(run.expect("Answer: "));
  ASSERT_TRUE(run.expect("Answer: "));
  run.send(kAnswerWithCursorKeys);
  ASSERT_TRUE(run.expect(kPrompt));
  EXPECT_FALSE(judged_wrong(run.output())) << ::testing::PrintToString(run.output());
  EXPECT_EQ(run.output().find("[3~"), std::string::npos);  // nothing of the keys echoed
  EXPECT_EQ(run.output().find("[1;5D"), std::string::npos);
  run.send("\r");
  ASSERT_TRUE(run.expect("Now returning to"));
  EXPECT_EQ(run.wait(), 0);
}

// Over telnet also a long subnegotiation at the front room and the lone Esc
// that redraws the testing room.
TEST(TelnetE2e, AnAnswerTypedWithCursorKeysIsRightOverTelnet) {
  TelnetDoor s;
  s.real_clock = true;
  ASSERT_GE(s.tcp.door, 0);
  s.bones = 5000;
  s.write_files();
  write_bank(s);
  s.write_door32_sys();
  Session run(s.telnet_options());
  ClientView client{s.tcp.client, {}, 0};
  ASSERT_TRUE(client.expect(kPrompt));
  client.send("\r");
  ASSERT_TRUE(client.expect("eturn to Streets"));
  // A 600-byte subnegotiation with an R inside: no key at all.
  client.send("\xFF\xFA\x27" + std::string(600, 'x') + "R\xFF\xF0");
  EXPECT_FALSE(client.expect("eturn to Streets", 400));
  client.send("t");
  ASSERT_TRUE(client.expect("uit\n\r"));
  // A lone Esc is still a key: an unlisted one, which redraws the room once.
  client.send("\x1b");
  ASSERT_TRUE(client.expect("You walk into the testing room"));
  ASSERT_TRUE(client.expect("uit\n\r"));
  EXPECT_FALSE(client.expect("You walk into the testing room", 400));
  client.send("p");
  ASSERT_TRUE(client.expect("Answer: "));
  ASSERT_TRUE(client.expect("Answer: "));
  // Each key in its own segment, as a telnet client in character mode sends
  // them, and one sequence split in the middle.
  const std::string& a = kAnswerWithCursorKeys;
  const std::size_t split = a.find("\x1b[3~") + 2;
  client.send(a.substr(0, split));
  ASSERT_TRUE(wait_until_read(s.tcp.door));  // the door has the first part alone
  client.send(a.substr(split, a.size() - split - 1));
  client.send("\r\n");
  ASSERT_TRUE(client.expect(kPrompt));
  EXPECT_FALSE(judged_wrong(client.got)) << ::testing::PrintToString(client.got);
  client.send("\r");
  ASSERT_TRUE(client.expect("Now returning to"));
  EXPECT_EQ(run.wait(), 0);
}

}  // namespace

namespace {

// A caller who keeps typing but never reads: once the line has taken no
// output for the inactivity time-out the door ends as for a hang-up, by itself.
TEST(LineE2e, AStalledLineIsAHangUpAfterTheTimeOut) {
  DoorSetup s;
  s.real_clock = true;
  s.bones = 1000;
  s.extra_config = "InactivityTimeout 3\r\n";
  s.write_files();
  s.write_door_sys();
  Session run(s.options());
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  ASSERT_TRUE(run.expect("eturn to Streets"));
  // From now on nothing is read; a key every 10 ms, each redrawing the room,
  // until the pipe and then the door's own queue are full.
  const long long t0 = now_ms();
  int code = -1;
  while (now_ms() - t0 < 30000) {
    run.send("x");
    usleep(10 * 1000);
    int st = 0;
    if (waitpid(run.pid(), &st, WNOHANG) == run.pid()) {
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
  }
  const long long took = now_ms() - t0;
  std::printf("the stalled door ended %lld ms after the caller stopped reading (time-out 3 s)\n",
              took);
  RecordProperty("end_ms", std::to_string(took));
  EXPECT_EQ(code, kExitCarrierLost);
  EXPECT_TRUE(s.logged("took no output for 3 seconds"));
}

// 100,000 keys at the front room, sent at once by a caller who reads
// everything: the door keeps a bounded type-ahead, so the output stays
// bounded, and it still answers the caller's next key.
TEST(LineE2e, AFloodOfKeysGivesBoundedOutput) {
  DoorSetup s;
  s.bones = 1000;
  s.write_files();
  s.write_door_sys();
  Session run(s.options());
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  ASSERT_TRUE(run.expect("eturn to Streets"));
  const std::size_t before = run.output().size();
  const long long t0 = now_ms();
  std::thread flood([&] { run.send(std::string(100000, 'x')); });
  // Read while the flood goes in, until the door has been quiet for a second.
  std::size_t seen = run.output().size();
  for (;;) {
    run.expect("\x01never", 1000);
    if (run.output().size() == seen) break;
    seen = run.output().size();
  }
  flood.join();
  const long long took = now_ms() - t0;
  const std::size_t bytes = run.output().size() - before;
  std::printf("100000 keys at the front room: %zu bytes of output in %lld ms\n", bytes, took);
  RecordProperty("flood_output_bytes", std::to_string(bytes));
  RecordProperty("flood_ms", std::to_string(took));
  EXPECT_LT(bytes, 8u * 1024 * 1024);  // without the bound: 100000 redraws, about 57 MB
  run.send("r");
  ASSERT_TRUE(run.expect("Now returning to"));
  EXPECT_EQ(run.wait(), 0);
}

}  // namespace

namespace {

// DOOR32.SYS comm type 2 with a handle that is open but no socket.
TEST(TelnetE2e, AHandleThatIsNoSocketGetsNoTelnet) {
  for (const char* kind : {"file", "own output"}) {
    TelnetDoor s;
    s.write_files();
    const std::string decoy = s.dir.file("bbs/decoy.txt");
    s.dir.write("bbs/decoy.txt", "");
    const int file = open(decoy.c_str(), O_RDWR | O_APPEND);
    ASSERT_GE(file, 0);
    const int handle = std::string(kind) == "file" ? file : 1;
    s.write_door32_sys(2, handle);
    RunOptions o = s.options();
    o.keep_fds = {file};
    Session run(o);
    ASSERT_TRUE(visit_through(run)) << kind;
    EXPECT_EQ(run.wait(), 0);
    close(file);
    // The pipes were the caller's line: no telnet offer anywhere.
    EXPECT_EQ(run.output().find('\xFF'), std::string::npos) << kind;
    EXPECT_EQ(s.dir.read("bbs/decoy.txt"), "") << kind;
    EXPECT_TRUE(s.logged("handle " + std::to_string(handle) + " of DOOR32.SYS is not a socket"));
  }
}

// The same with standard input a file: no caller's line at all, so the drop
// file is at fault: a message, errorlevel 2, and nothing written to the handle.
TEST(TelnetE2e, AHandleThatIsNoSocketWithNoLineOnStandardInputEndsTheRun) {
  TelnetDoor s;
  s.write_files();
  s.dir.write("bbs/decoy.txt", "");
  s.dir.write("bbs/keys.txt", "\r\r");
  s.write_door32_sys(2, 9);
  RunOptions o = s.options();
  o.program = kShellTool;
  o.argv = {kShellTool,
            "-c",
            "exec 9>>\"$1\" <\"$2\"; exec -a \"$4\" \"$3\" /N:2",
            "sh",
            s.dir.file("bbs/decoy.txt"),
            s.dir.file("bbs/keys.txt"),
            KELPO_EXE,
            s.dir.file("door/KELPO.EXE")};
  Session run(o);
  EXPECT_EQ(run.wait(), 2);
  EXPECT_NE(run.errors().find("DOOR32.SYS: comm type 2 names handle 9, which is not a socket"),
            std::string::npos)
      << run.errors();
  EXPECT_EQ(s.dir.read("bbs/decoy.txt"), "");
  EXPECT_EQ(run.output(), "");
  EXPECT_NE(s.dir.read("door/KELPO.LOG").find("which is not a socket"), std::string::npos);
}

}  // namespace

namespace {

// A small terminal for the tests: it follows the cursor's column through the
// door's output, decoding UTF-8 or showing each byte in a cell of its own,
// and answers the cursor position query as a real terminal does.
struct TinyTerminal {
  bool utf8 = false;
  int column = 1;
  int state = 0;  // 0 text, 1 after ESC, 2 inside a control sequence
  int more = 0;   // UTF-8 continuation bytes still to come
  std::string params, answers;

  void feed(std::string_view bytes) {
    for (char ch : bytes) {
      const auto b = static_cast<uint8_t>(ch);
      if (state == 1) {
        state = b == '[' ? 2 : 0;
        params.clear();
        continue;
      }
      if (state == 2) {
        if (b == 0x1b) {  // a new sequence breaks this one off
          state = 1;
        } else if (b >= 0x40 && b <= 0x7e) {
          state = 0;
          if (b == 'n' && params == "6") answers += "\x1b[1;" + std::to_string(column) + "R";
          if (b == 'H')
            column = params.find(';') == std::string::npos
                         ? 1
                         : std::atoi(params.c_str() + params.find(';') + 1);
        } else if (b >= 0x20) {
          params.push_back(ch);
        } else if (b == '\r') {
          column = 1;  // controls are acted on inside a sequence too
        }
        continue;
      }
      if (b == 0x1b) {
        state = 1;
      } else if (b == '\r') {
        column = 1;
      } else if (b == '\b') {
        if (column > 1) --column;
      } else if (b < 0x20 || b == 0x7f) {
      } else if (utf8 && b >= 0x80 && b < 0xc0 && more > 0) {
        --more;  // part of the character already counted
      } else {
        ++column;
        more = !utf8 || b < 0xc0 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
      }
      if (column > 80) column = 80;
    }
  }
};

// The door's UTF-8 probe answered by a terminal that decodes UTF-8 (or shows
// each byte in a cell of its own), then the usual visit to its end; what the
// door sent from the probe on goes to `after_probe`.
void answer_probe_and_visit(Session& run, bool utf8, std::string& after_probe) {
  TinyTerminal term;
  term.utf8 = utf8;
  ASSERT_TRUE(run.expect("\x1b[6n"));
  term.feed(run.output());
  ASSERT_EQ(term.answers, utf8 ? "\x1b[1;2R" : "\x1b[1;4R");
  run.send(term.answers);
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  ASSERT_TRUE(run.expect("BONES!"));
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  EXPECT_EQ(run.wait(), 0);
  const std::string& out = run.output();
  after_probe = out.substr(out.find("\x1b[6n"));
}

TEST(LineE2e, DetectionChoosesUtf8ForATerminalThatDecodesIt) {
  for (bool utf8 : {true, false}) {
    DoorSetup s;
    s.real_clock = true;
    s.graphics = "NG";  // the drop file says nothing of ANSI either
    s.write_files();
    s.write_door_sys();
    RunOptions o = s.options();
    o.pty = true;
    Session run(o);
    std::string after_probe;
    ASSERT_NO_FATAL_FAILURE(answer_probe_and_visit(run, utf8, after_probe)) << utf8;
    if (utf8) {
      EXPECT_NE(after_probe.find("\xE2\x95\x94"), std::string::npos);  // the notice's frame
      EXPECT_EQ(after_probe.find('\xC9'), std::string::npos);
    } else {
      EXPECT_NE(after_probe.find('\xC9'), std::string::npos);
      EXPECT_EQ(after_probe.find("\xE2\x95"), std::string::npos);
    }
    EXPECT_TRUE(s.logged(utf8 ? "Terminal: ANSI, UTF-8" : "Terminal: ANSI, CP437"));
  }
}

// Local play asks the console the same question, whatever the locale says: a
// UTF-8 terminal under the C locale (a bare console, env -i, cron) gets UTF-8.
TEST(LineE2e, LocalPlayAsksTheConsoleWhetherItDecodesUtf8) {
  for (bool utf8 : {true, false}) {
    DoorSetup s;
    s.write_files();
    s.dir.write("host/INFO.0", lines({"1", "1", "0", "Rex", "Local Larry", "1", "0"}));
    RunOptions o = s.local_console_options();
    o.env = {"LINES=25", "COLUMNS=80", "LC_ALL=C"};
    Session run(o);
    std::string after_probe;
    ASSERT_NO_FATAL_FAILURE(answer_probe_and_visit(run, utf8, after_probe)) << utf8;
    EXPECT_EQ(after_probe.find("\xE2\x95\x94") != std::string::npos, utf8);  // a frame in UTF-8
    EXPECT_EQ(after_probe.find('\xC9') != std::string::npos, !utf8);         // or in CP437
  }
}

}  // namespace

namespace {

// The local console grows from 25 to 30 rows during play: the scroll region
// and the status line follow to the new bottom row, and the old status line
// is wiped from the middle of the screen.
TEST(LineE2e, TheStatusLineFollowsAResizedConsole) {
  DoorSetup s;
  s.real_clock = true;
  s.write_files();
  s.dir.write("host/INFO.0", lines({"1", "1", "0", "Rex", "Local Larry", "1", "0"}));
  RunOptions o = s.local_console_options();
  Session run(o);
  ASSERT_TRUE(run.expect(kPrompt));
  ASSERT_TRUE(run.expect("\x1b[25;1H"));
  ASSERT_TRUE(run.expect("60 min left"));
  // The door's terminal, resized the way a terminal window does it.
  char tty[256] = {};
  const std::string link = "/proc/" + std::to_string(run.pid()) + "/fd/1";
  ASSERT_GT(readlink(link.c_str(), tty, sizeof tty - 1), 0);
  const int fd = open(tty, O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << tty;
  winsize w{};
  w.ws_row = 30;
  w.ws_col = 100;
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &w), 0);
  close(fd);
  kill(run.pid(), SIGWINCH);
  ASSERT_TRUE(run.expect("\x1b[25;1H\x1b[0m\x1b[2K")) << ::testing::PrintToString(run.output());
  ASSERT_TRUE(run.expect("\x1b[1;29r"));
  ASSERT_TRUE(run.expect("\x1b[30;1H"));
  ASSERT_TRUE(run.expect("60 min left"));
  run.send("\r");
  ASSERT_TRUE(run.expect(kPrompt));
  run.send("\r");
  EXPECT_EQ(run.wait(), 0);
}

}  // namespace

namespace {

constexpr int kExitTimeUsed = 4, kExitSysopHangUp = 6;

// Line `n` (from 1) of a CR LF text.
std::string line_of(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 1; i < n && at != std::string::npos; ++i) {
    at = text.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  if (at == std::string::npos) return "";
  return text.substr(at, text.find("\r\n", at) - at);
}

// A BBS that writes a time left of 0 or below: the caller's time is used up,
// and the run ends at once as the kit's time-up end, before the title.
TEST(TimeLeftE2e, ZeroOrBelowEndsTheRunAtOnceAsTimeUsedUp) {
  for (const char* minutes : {"0", "-30"}) {
    SCOPED_TRACE(minutes);
    DoorSetup s;
    s.minutes = minutes;
    s.write_files();
    s.write_door_sys();
    Session run(s.options());
    EXPECT_EQ(run.wait(5000), kExitTimeUsed);
    EXPECT_NE(run.output().find("Sorry, your time is up."), std::string::npos);
    EXPECT_EQ(run.output().find(kPrompt), std::string::npos);
    const std::string drop = s.dir.read("bbs/DOOR.SYS");
    EXPECT_EQ(line_of(drop, 18), "0");
    EXPECT_EQ(line_of(drop, 19), "0");
    EXPECT_NE(s.dir.read("door/KELPO.LOG").find("User's time limit expired"), std::string::npos);
  }
}

// A figure past what 16 or 32 bits hold is the most the kit keeps, a real
// limit: the visit goes on, and the BBS gets back about as much.
TEST(TimeLeftE2e, AFigureTooLargeIsTheMostTheKitKeeps) {
  for (const char* minutes : {"2147483648", "4294967296"}) {
    SCOPED_TRACE(minutes);
    DoorSetup s;
    s.minutes = minutes;
    s.real_clock = true;  // the minutes left are read back
    s.write_files();
    s.write_door_sys();
    Session run(s.options());
    ASSERT_TRUE(visit_through(run));
    EXPECT_EQ(run.wait(), 0);
    const std::string left = line_of(s.dir.read("bbs/DOOR.SYS"), 19);
    EXPECT_TRUE(left == "32767" || left == "32766") << left;
  }
}

// DOOR.SYS line 1 on a pseudo terminal, as a BBS on Unix runs a door for a
// caller over SSH: COM0:STDIO names the caller's line, a remote call (the
// terminal is asked, no status line, ESC h is only keys); a plain COM0: is the
// sysop at the BBS's console (no questions, the status line, Alt-H ends it).
TEST(LineE2e, ComZeroFormsOnAPseudoTerminal) {
  struct Case {
    const char* port;
    bool remote;
  } cases[] = {{"COM0:STDIO", true}, {"COM0:", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    DoorSetup s;
    s.port = c.port;
    s.real_clock = true;  // ESC h is held back for a while as a possible key sequence
    s.write_files();
    s.write_door_sys();
    RunOptions o = s.pty_options();
    Session run(o);
    ASSERT_TRUE(run.expect(kPrompt));
    run.send("\x1bh");
    if (c.remote) {
      ASSERT_TRUE(run.expect("BONES!"));  // ESC and h were keys: the title went on
      run.send("\r");
      EXPECT_EQ(run.wait(), 0);
    } else {
      EXPECT_EQ(run.wait(5000), kExitSysopHangUp);
    }
    const std::string& out = run.output();
    EXPECT_EQ(out.find("\x1b[6n") != std::string::npos, c.remote);      // the terminal asked
    EXPECT_EQ(out.find("\x1b[25;1H") != std::string::npos, !c.remote);  // the status line
    EXPECT_TRUE(s.logged(c.remote ? "Sam Caller, remote, node 2" : "Sam Caller, local"));
  }
}

// The BBS wrote this call's door.sys beside a DOOR.SYS left from an earlier
// program: the fresh caller visits, and the time left goes back into the
// fresh file; the stale one stays as it was.
TEST(TimeLeftE2e, AFreshDropFileBesideAStaleOneInAnotherCase) {
  DoorSetup s;
  s.real_clock = true;  // the minutes left are read back
  s.write_files();
  s.write_door_sys();
  const std::string stale = s.dir.read("bbs/DOOR.SYS");
  std::string fresh = stale;
  fresh.replace(fresh.find("Sam Caller"), 10, "Ana Caller");
  s.dir.write("bbs/door.sys", fresh);
  const timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, s.dir.file("bbs/DOOR.SYS").c_str(), an_hour_ago, 0), 0);
  Session run(s.options());
  ASSERT_TRUE(visit_through(run));
  EXPECT_EQ(run.wait(), 0);
  EXPECT_NE(s.dir.read("door/KELPO.LOG").find("Start: user Ana Caller"), std::string::npos);
  EXPECT_EQ(s.dir.read("bbs/DOOR.SYS"), stale);
  const std::string after = s.dir.read("bbs/door.sys");
  EXPECT_NE(after, fresh);  // the time left was written back here
  EXPECT_EQ(line_of(after, 10), "Ana Caller");
  EXPECT_EQ(line_of(after, 19), "59");  // 60 minutes less the visit, counted down
}

// A call at the BBS's console with the most time the kit keeps: Alt-Up gives
// no more, and never wraps the limit round to none at all.
TEST(LineE2e, AltUpKeepsTheLimitWithinWhatItHolds) {
  DoorSetup s;
  s.port = "COM0:";
  s.minutes = "2147483648";
  s.real_clock = true;  // the minutes left are read
  s.write_files();
  s.write_door_sys();
  RunOptions o = s.pty_options();
  Session run(o);
  ASSERT_TRUE(run.expect("32767 min left"));
  run.send("\x1b[1;3A");  // Alt-Up
  ASSERT_TRUE(run.expect("32767 min left"));
  run.send("\x1b[1;3B");  // Alt-Down: five fewer
  ASSERT_TRUE(run.expect("32762 min left"));
  run.send("\x1bh");
  EXPECT_EQ(run.wait(5000), kExitSysopHangUp);
  EXPECT_EQ(run.output().find(" 0 min left"), std::string::npos);
}

// COM0:SOCKET<n>: the inherited telnet socket n is the caller's line.
TEST(TelnetE2e, DoorSysComZeroSocketNamesTheSocket) {
  TelnetDoor s;
  ASSERT_GE(s.tcp.door, 0);
  s.port = "COM0:SOCKET" + std::to_string(s.tcp.door);
  s.write_files();
  s.write_door_sys();
  Session run(s.telnet_options());
  ClientView client{s.tcp.client, {}, 0};
  ASSERT_TRUE(client.expect("\xFF\xFB\x01\xFF\xFB\x03"));  // the telnet offer
  ASSERT_TRUE(visit_through(client));
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.output(), "");
  EXPECT_TRUE(s.logged("telnet socket " + std::to_string(s.tcp.door)));
}

// DOOR32.SYS comm type 1 names a serial line: a terminal device is one; the
// BBS's own standard output or error (pipes here) is not, and the run falls
// back as for a comm type 2 handle that is no socket, never writing the
// screens into the BBS's error output.
TEST(LineE2e, CommTypeOneOnTheBbssOwnOutputFallsBack) {
  for (int handle : {1, 2}) {
    SCOPED_TRACE(handle);
    DoorSetup s;
    s.write_files();
    s.write_door32_sys(1, handle);
    Session run(s.options());
    ASSERT_TRUE(visit_through(run));
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.errors().find(kPrompt), std::string::npos);
    EXPECT_TRUE(
        s.logged("handle " + std::to_string(handle) + " of DOOR32.SYS is not a serial line"));
  }
}

TEST(LineE2e, CommTypeOneOnATerminalDeviceIsTheLine) {
  DoorSetup s;
  s.write_files();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  s.write_door32_sys(1, slave);
  RunOptions o = s.options();
  o.keep_fds = {slave};
  Session run(o);
  close(slave);
  ClientView caller{master, {}, 0};
  ASSERT_TRUE(visit_through(caller));
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(run.output(), "");
  close(master);
  EXPECT_NE(s.dir.read("door/KELPO.LOG").find("serial line " + std::to_string(slave)),
            std::string::npos);
}

}  // namespace
