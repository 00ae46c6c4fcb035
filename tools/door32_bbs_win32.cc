// A stand-in Windows BBS node for one telnet caller: listens on 127.0.0.1,
// takes one caller, hands the door the accepted socket as a BBS does on
// Windows (an inheritable handle whose number goes into DOOR32.SYS with comm
// type 2), starts the door's command line, waits for it, and then greets the
// caller again over its own handle, which shows that the door only closed its
// copy of the connection.
//
//   door32_bbs PORT NODE_DIR COMMAND [ARGUMENTS...]
//
// An existing NODE_DIR\DOOR32.SYS (the stand-in host's, with comm type 0) keeps
// its other lines; a missing one is made with a stand-in caller, on the node
// that the door's /N: argument names. The program
// ends with the door's errorlevel.
// winsock2.h goes before windows.h, which would bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool write_door32(const std::string& path, SOCKET caller, const std::string& node) {
  std::vector<std::string> lines = read_lines(path);
  if (lines.size() < 11)
    lines = {"2",  "0", "38400", "Stand-in BBS", "1", "Mara Quill", "Mara Quill", "50",
             "60", "1", node};
  lines[0] = "2";
  lines[1] = std::to_string(static_cast<unsigned long long>(caller));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& l : lines) out << l << "\r\n";
  return static_cast<bool>(out);
}

// One argument as CreateProcess's command line takes it back apart.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

void send_text(SOCKET s, const std::string& text) {
  send(s, text.data(), static_cast<int>(text.size()), 0);
}

// Ctrl-C and Ctrl-Break in the node's console are for the door: the node
// waits on for it (the door's own handler is not touched by this one, which
// a child never inherits).
BOOL WINAPI keep_running(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: door32_bbs PORT NODE_DIR COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  SetConsoleCtrlHandler(keep_running, TRUE);
  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0) {
    std::fprintf(stderr, "door32_bbs: cannot listen on 127.0.0.1:%s\n", argv[1]);
    return 2;
  }
  std::printf("door32_bbs: listening on 127.0.0.1:%s\n", argv[1]);
  std::fflush(stdout);
  SOCKET caller = accept(listener, nullptr, nullptr);
  closesocket(listener);
  if (caller == INVALID_SOCKET) return 2;
  SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  std::string node_dir = argv[2];
  if (!node_dir.empty() && node_dir.back() != '\\' && node_dir.back() != '/') node_dir += '\\';
  // A DOOR32.SYS made here names the node of the door's /N: argument.
  std::string node = "1";
  for (int i = 4; i < argc; ++i)
    if ((argv[i][0] == '/' || argv[i][0] == '-') && (argv[i][1] == 'N' || argv[i][1] == 'n') &&
        argv[i][2] == ':' && argv[i][3] >= '0' && argv[i][3] <= '9')
      node = argv[i] + 3;
  if (!write_door32(node_dir + "DOOR32.SYS", caller, node)) {
    std::fprintf(stderr, "door32_bbs: cannot write %sDOOR32.SYS\n", node_dir.c_str());
    return 2;
  }
  std::string command;
  for (int i = 3; i < argc; ++i) command += (i > 3 ? " " : "") + quoted(argv[i]);
  std::printf("door32_bbs: caller on handle %llu, starting %s\n",
              static_cast<unsigned long long>(caller), command.c_str());
  std::fflush(stdout);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "door32_bbs: cannot start the door (error %lu)\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The call is still ours: the door closed only its own copy. A caller who
  // takes nothing (the door may have ended for just that) is given up on
  // after a while instead of holding the node.
  const DWORD give_up_ms = 5000;
  setsockopt(caller, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&give_up_ms),
             sizeof give_up_ms);
  send_text(caller, "\r\nBack at the stand-in BBS (the door ended with errorlevel " +
                        std::to_string(code) + "). Goodbye!\r\n");
  shutdown(caller, SD_BOTH);
  closesocket(caller);
  std::printf("door32_bbs: the door ended with errorlevel %lu\n", code);
  return static_cast<int>(code);
}
