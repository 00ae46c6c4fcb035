// Tests of the Windows lines (Windows only): standard input and output on
// pipes, and the telnet socket that a BBS lets the door inherit.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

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

}  // namespace
