// Tests of the Windows lines (Windows only): standard input and output on
// pipes, and the telnet socket that a BBS lets the door inherit.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
// clang-format on
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/line.h"

namespace {

// A pipe pair as C run-time descriptors, the way standard input and output come.
struct Pipe {
  HANDLE read_end = nullptr, write_end = nullptr;
  Pipe() { EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0)); }
  int read_fd() { return _open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_BINARY); }
  int write_fd() { return _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_BINARY); }
};

std::string read_some(Line& line, int timeout_ms) {
  uint8_t buf[256];
  const int got = line.read(buf, sizeof buf, timeout_ms);
  return got > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(got))
                 : std::string();
}

TEST(HandleLine, PipesGiveWhatCameWaitWithALimitAndEndWithTheWriter) {
  Pipe in, out;
  const int in_fd = in.read_fd(), out_fd = out.write_fd();
  auto line = make_fd_line(in_fd, out_fd, "pipes");
  EXPECT_FALSE(line->is_terminal());
  uint8_t buf[16];
  EXPECT_EQ(line->read(buf, sizeof buf, 0), 0);   // nothing there: at once
  EXPECT_EQ(line->read(buf, sizeof buf, 30), 0);  // nothing within the limit
  DWORD w = 0;
  ASSERT_TRUE(WriteFile(in.write_end, "keys", 4, &w, nullptr));
  std::string got;
  for (int i = 0; i < 50 && got.size() < 4; ++i) got += read_some(*line, 100);
  EXPECT_EQ(got, "keys");
  EXPECT_TRUE(line->write(reinterpret_cast<const uint8_t*>("screen"), 6));
  char back[16] = {};
  DWORD r = 0;
  ASSERT_TRUE(ReadFile(out.read_end, back, sizeof back, &r, nullptr));
  EXPECT_EQ(std::string(back, r), "screen");
  CloseHandle(in.write_end);  // the caller hung up
  int end = 0;
  for (int i = 0; i < 50 && end == 0; ++i) end = line->read(buf, sizeof buf, 100);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(line->read(buf, sizeof buf, 0), -1);  // and stays gone
  line.reset();
  _close(in_fd);
  _close(out_fd);
  CloseHandle(out.read_end);
}

// Waits, as the kit does, until the line's output has stood still for a
// while (the system took what it could); gives pending().
std::size_t pending_once_still(Line& line) {
  int64_t seen = -1;
  for (int still = 0; still < 3;) {
    EXPECT_TRUE(line.send_pending(100));
    still = line.taken() == seen ? still + 1 : 0;

    seen = line.taken();
  }
  return line.pending();
}

// Until `line` has sent all it holds, the bytes read from `from` (the other
// end of a pipe or a socket); gives their count.
template <typename ReadSome>
std::size_t drain(Line& line, ReadSome read_some) {
  std::size_t total = 0;
  for (int i = 0; i < 2000 && line.pending() > 0; ++i) {
    total += read_some();
    line.send_pending(10);
  }
  return total;
}

// A reader who takes nothing: writes still come back at once, what the pipe
// does not take is queued (pending), taken() stands still; once the reader
// reads again, all of it arrives in order and taken() counts every byte.
TEST(HandleLine, OutputThatAPipeDoesNotTakeIsQueuedWithoutWaiting) {
  Pipe in, out;
  const int in_fd = in.read_fd(), out_fd = out.write_fd();
  auto line = make_fd_line(in_fd, out_fd, "pipes");
  std::string sent;
  for (int i = 0; i < 64; ++i) {  // 256 KiB: far beyond a pipe's buffer
    std::string block(4096, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(line->write(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    sent += block;
  }
  const std::size_t waiting = pending_once_still(*line);
  EXPECT_GT(waiting, 0u);
  EXPECT_EQ(line->taken() + static_cast<int64_t>(waiting), static_cast<int64_t>(sent.size()));
  uint8_t key[4];
  EXPECT_EQ(line->read(key, sizeof key, 50), 0);  // the wait for input is not held up either
  std::string got;
  drain(*line, [&] {
    char buf[8192];
    DWORD r = 0;
    if (!ReadFile(out.read_end, buf, sizeof buf, &r, nullptr)) return std::size_t{0};
    got.append(buf, r);
    return static_cast<std::size_t>(r);
  });
  EXPECT_EQ(line->pending(), 0u);
  EXPECT_EQ(line->taken(), static_cast<int64_t>(sent.size()));
  // What the pipe still holds comes after the line is done.
  while (got.size() < sent.size()) {
    char buf[8192];
    DWORD r = 0;
    if (!ReadFile(out.read_end, buf, sizeof buf, &r, nullptr)) break;
    got.append(buf, r);
  }
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
  line.reset();
  _close(in_fd);
  _close(out_fd);
  CloseHandle(in.write_end);
  CloseHandle(out.read_end);
}

// The reader goes away while output waits: the line cannot be written any more.
TEST(HandleLine, AReaderGoneWhileOutputWaitsEndsTheOutput) {
  Pipe in, out;
  const int in_fd = in.read_fd(), out_fd = out.write_fd();
  auto line = make_fd_line(in_fd, out_fd, "pipes");
  const std::string block(65536, 'x');
  ASSERT_TRUE(line->write(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
  pending_once_still(*line);
  CloseHandle(out.read_end);
  bool ok = true;
  for (int i = 0; i < 100 && ok; ++i) ok = line->send_pending(50);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(line->write(reinterpret_cast<const uint8_t*>("more"), 4));
  line.reset();
  _close(in_fd);
  _close(out_fd);
  CloseHandle(in.write_end);
}

// The BBS's side of a telnet call: a loopback connection whose accepted end
// the door is handed, as an inheritable handle would be.
struct Call {
  SOCKET caller = INVALID_SOCKET, door = INVALID_SOCKET;
  Call() {
    WSADATA wsa{};
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    door = accept(listener, nullptr, nullptr);
    closesocket(listener);
  }
  ~Call() { closesocket(caller); }
  std::string receive() {
    char buf[256];
    const int got = recv(caller, buf, sizeof buf, 0);
    return got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : std::string();
  }
};

TEST(SocketLine, OffersDoublesIacTakesNegotiationOutAndLeavesTheCallOpen) {
  Call call;
  ASSERT_NE(call.door, INVALID_SOCKET);
  const int handle = static_cast<int>(call.door);
  EXPECT_TRUE(descriptor_is_open(handle));
  EXPECT_TRUE(descriptor_is_socket(handle));
  auto line = make_telnet_line(handle, "telnet socket");
  EXPECT_EQ(call.receive(), "\xFF\xFB\x01\xFF\xFB\x03");  // WILL ECHO, WILL SGA
  EXPECT_TRUE(line->write(reinterpret_cast<const uint8_t*>("A\xFF"
                                                           "B"),
                          3));
  EXPECT_EQ(call.receive(),
            "A\xFF\xFF"
            "B");
  // The client's answers to the offer are no keys; the key after them is.
  const std::string typed =
      "\xFF\xFD\x01\xFF\xFD\x03"
      "x";
  ASSERT_EQ(send(call.caller, typed.data(), static_cast<int>(typed.size()), 0),
            static_cast<int>(typed.size()));
  std::string keys;
  uint8_t buf[64];
  for (int i = 0; i < 50 && keys.empty(); ++i) {
    const int got = line->read(buf, sizeof buf, 100);
    if (got > 0) keys.assign(reinterpret_cast<char*>(buf), static_cast<std::size_t>(got));
  }
  EXPECT_EQ(keys, "x");
  line.reset();  // the door's end closes its copies only
  EXPECT_EQ(send(call.caller, "still here", 10, 0), 10);
}

TEST(SocketLine, AHangUpIsTheEndOfTheLine) {
  Call call;
  auto line = make_telnet_line(static_cast<int>(call.door), "telnet socket");
  call.receive();
  shutdown(call.caller, SD_BOTH);
  uint8_t buf[16];
  int got = 0;
  for (int i = 0; i < 50 && got == 0; ++i) got = line->read(buf, sizeof buf, 100);
  EXPECT_EQ(got, -1);
}

// A caller who stops reading: the door's writes come back at once, its keys
// are still read, what the socket does not take waits in the line, and it all
// arrives once the caller reads again; on a socket as most BBSes hand it over
// and on one that the BBS left non-blocking.
class SocketLineStall : public ::testing::TestWithParam<bool> {};

TEST_P(SocketLineStall, OutputToACallerWhoStopsReadingIsQueuedWithoutWaiting) {
  Call call;
  // A small send buffer on the door's side, so that the socket is full soon.
  int small = 8192;
  setsockopt(call.door, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof small);
  u_long bbs_nonblocking = GetParam() ? 1 : 0;
  ASSERT_EQ(ioctlsocket(call.door, FIONBIO, &bbs_nonblocking), 0);
  auto line = make_telnet_line(static_cast<int>(call.door), "telnet socket");
  std::string sent = "\xFF\xFB\x01\xFF\xFB\x03";
  for (int i = 0; i < 32; ++i) {  // 512 KiB, beyond what the buffers hold
    std::string block(16384, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(line->write(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    sent += block;
  }
  const std::size_t waiting = pending_once_still(*line);
  EXPECT_GT(waiting, 0u);
  EXPECT_EQ(line->taken() + static_cast<int64_t>(waiting), static_cast<int64_t>(sent.size()));
  ASSERT_EQ(send(call.caller, "k", 1, 0), 1);
  std::string keys;
  uint8_t buf[16];
  for (int i = 0; i < 50 && keys.empty(); ++i) {
    const int got = line->read(buf, sizeof buf, 100);
    if (got > 0) keys.assign(reinterpret_cast<char*>(buf), static_cast<std::size_t>(got));
  }
  EXPECT_EQ(keys, "k");
  std::string got;
  drain(*line, [&] {
    char b[65536];
    const int r = recv(call.caller, b, sizeof b, 0);
    if (r > 0) got.append(b, static_cast<std::size_t>(r));
    return r > 0 ? static_cast<std::size_t>(r) : std::size_t{0};
  });
  EXPECT_EQ(line->pending(), 0u);
  EXPECT_EQ(line->taken(), static_cast<int64_t>(sent.size()));
  line.reset();
  // The rest still in the system's buffers: the call stays open after the line.
  u_long nonblocking = 1;
  ioctlsocket(call.caller, FIONBIO, &nonblocking);
  for (int idle = 0; got.size() < sent.size() && idle < 100;) {
    char b[65536];
    const int r = recv(call.caller, b, sizeof b, 0);
    if (r > 0) {
      got.append(b, static_cast<std::size_t>(r));
      idle = 0;
    } else {
      ++idle;
      Sleep(10);
    }
  }
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(BlockingOrNot, SocketLineStall, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NonBlocking" : "Blocking";
                         });

// The caller hangs up while output waits: the line cannot be written, and
// reads end.
TEST(SocketLine, AHangUpWhileOutputWaitsEndsTheLine) {
  Call call;
  auto line = make_telnet_line(static_cast<int>(call.door), "telnet socket");
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(line->write(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
  pending_once_still(*line);
  ASSERT_GT(line->pending(), 0u);
  closesocket(call.caller);
  call.caller = INVALID_SOCKET;
  bool ok = true;
  for (int i = 0; i < 100 && ok; ++i) ok = line->send_pending(50);
  EXPECT_FALSE(ok);
  uint8_t buf[16];
  int got = 0;
  for (int i = 0; i < 50 && got == 0; ++i) got = line->read(buf, sizeof buf, 100);
  EXPECT_EQ(got, -1);
}

TEST(DescriptorChecks, APipeIsALineButNoSocket) {
  Pipe p;
  const int fd = p.read_fd();
  EXPECT_TRUE(descriptor_is_line(fd));
  EXPECT_FALSE(descriptor_is_socket(
      static_cast<int>(reinterpret_cast<intptr_t>(reinterpret_cast<HANDLE>(_get_osfhandle(fd))))));
  EXPECT_FALSE(descriptor_is_open(-1));
  _close(fd);
  CloseHandle(p.write_end);
}

// The id of the last process started under the program name `exe`
// (KELPO.EXE), 0 when none runs.
DWORD process_named(const char* exe) {
  DWORD found = 0;
  const HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 p{};
  p.dwSize = sizeof p;
  for (BOOL more = Process32First(all, &p); more; more = Process32Next(all, &p))
    if (_stricmp(p.szExeFile, exe) == 0) found = p.th32ProcessID;
  CloseHandle(all);
  return found;
}

// Joins the console of the process named in KELPO_CONSOLE_PROCESS; false
// (the helper is skipped) when that is not set.
bool join_console_of_named_process() {
  const char* exe = std::getenv("KELPO_CONSOLE_PROCESS");
  if (!exe) return false;
  const DWORD pid = process_named(exe);
  EXPECT_NE(pid, 0u) << exe << " does not run";
  FreeConsole();
  EXPECT_TRUE(AttachConsole(pid)) << GetLastError();
  return true;
}

// Not a test: the scripted visits under wine use it to send a console event
// to a door in local play, as a sysop's keys or Windows would. With
// KELPO_CONSOLE_EVENT (c or break) and KELPO_CONSOLE_PROCESS (a program name)
// set, it joins that process's console and sends the event to every process
// on it.
TEST(ConsoleEvent, SendToTheConsoleOfAProcess) {
  const char* event = std::getenv("KELPO_CONSOLE_EVENT");
  if (!event) GTEST_SKIP() << "only for the scripted visits";
  ASSERT_TRUE(join_console_of_named_process());
  SetConsoleCtrlHandler(nullptr, TRUE);  // not for this process itself
  const DWORD kind = std::string(event) == "break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  const DWORD group =
      std::getenv("KELPO_CONSOLE_GROUP") ? process_named(std::getenv("KELPO_CONSOLE_PROCESS")) : 0;
  EXPECT_TRUE(GenerateConsoleCtrlEvent(kind, group)) << GetLastError();
}

// Not a test either: with KELPO_CONSOLE_PROCESS set, writes the screen of
// that process's console as the console holds it to screen.txt, a line per
// row, so that what a terminal shows of it can be told apart from what the
// door wrote.
TEST(ConsoleEvent, ShowTheScreenOfAProcess) {
  if (std::getenv("KELPO_CONSOLE_EVENT") || !join_console_of_named_process())
    GTEST_SKIP() << "only for the scripted visits";
  const HANDLE screen =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info)) << GetLastError();
  std::string rows;
  for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
    std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterA(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                &got);
    rows += row.substr(0, got) + "|\n";
  }
  CloseHandle(screen);
  std::FILE* out = std::fopen("screen.txt", "wb");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "%dx%d window %d-%d cursor %d,%d\n%s", info.dwSize.X, info.dwSize.Y,
               info.srWindow.Top, info.srWindow.Bottom, info.dwCursorPosition.X,
               info.dwCursorPosition.Y, rows.c_str());
  std::fclose(out);
}

}  // namespace
