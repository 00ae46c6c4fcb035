// standin_listener: plays the BBS's part for telnet callers on 127.0.0.1. For
// each connection it writes DOOR32.SYS with the accepted socket and runs the
// stand-in host (and through it the door) on a free node.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void usage() {
  std::fputs(
      "usage: standin_listener --host DIR --user NAME [--port P] [--nodes FIRST-LAST]\n"
      "                        [--max-connections N] [--seconds S] [--standin PATH]\n"
      "                        [--utf8 yes|no]\n"
      "Listens on 127.0.0.1:P (0 picks a free port, printed on the first line) and\n"
      "for each caller runs `standin_host visit` on a free node with DOOR32.SYS\n"
      "naming the caller's socket. Ends after N connections or S seconds. --utf8\n"
      "forces the caller's character set; without it the door asks the terminal.\n",
      stderr);
}

// readlink adds no terminating zero, so the string is built from the returned length. The last
// slash is kept: /opt/t/listener gives /opt/t/.
std::string self_dir() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "./";
  std::string s(exe, static_cast<std::size_t>(n));
  return s.substr(0, s.find_last_of('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> a;
  // Stops before a word without a partner; the even argc test below then rejects it. A repeated
  // option keeps its last value.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strncmp(argv[i], "--", 2) != 0) {
      usage();
      return 2;
    }
    a[argv[i] + 2] = argv[i + 1];
  }
  if (!a.count("host") || !a.count("user") || argc % 2 == 0) {
    usage();
    return 2;
  }
  const int port = a.count("port") ? std::atoi(a["port"].c_str()) : 0;
  int first = 2, last = 9;
  // A lone "5" changes only first and leaves last at 9.
  if (a.count("nodes")) std::sscanf(a["nodes"].c_str(), "%d-%d", &first, &last);
  const long max_connections =
      a.count("max-connections") ? std::atol(a["max-connections"].c_str()) : 100;
  const long seconds = a.count("seconds") ? std::atol(a["seconds"].c_str()) : 3600;
  const std::string standin = a.count("standin") ? a["standin"] : self_dir() + "standin_host";

  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(ls, 8) != 0) {
    std::fprintf(stderr, "standin_listener: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  // With port 0 the system picks the port at bind, so it is read back here.
  getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  // Otherwise writing to a caller who has hung up could end the listener.
  signal(SIGPIPE, SIG_IGN);

  std::map<pid_t, int> busy;  // child -> node
  long accepted = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end && (accepted < max_connections || !busy.empty())) {
    int status;
    pid_t done;
    while ((done = waitpid(-1, &status, WNOHANG)) > 0) busy.erase(done);
    if (accepted >= max_connections) {
      usleep(50000);
      continue;
    }
    pollfd p{ls, POLLIN, 0};
    // The 200 ms limit lets the loop notice ended children and the deadline while nobody calls.
    if (poll(&p, 1, 200) <= 0) continue;
    int cs = accept(ls, nullptr, nullptr);  // inheritable: the door gets it
    if (cs < 0) continue;
    // Counted before a node is sought, so callers turned away also use up the limit.
    ++accepted;
    int node = -1;
    // Takes the lowest free node: with 2 and 4 busy in 2-4, it gives 3.
    for (int n = first; n <= last && node < 0; ++n) {
      bool used = false;
      for (const auto& [pid, bn] : busy) used = used || bn == n;
      if (!used) node = n;
    }
    if (node < 0) {
      const char busy_text[] = "All nodes are busy, call again later.\r\n";
      if (write(cs, busy_text, sizeof busy_text - 1) < 0) {
      }
      close(cs);
      continue;
    }
    pid_t pid = fork();
    if (pid == 0) {
      close(ls);
      // The host's own screens go to the caller too.
      dup2(cs, 0);
      dup2(cs, 1);
      const std::string nd = std::to_string(node), fd = std::to_string(cs);
      // These pointers borrow from strings that must live until execv.
      std::vector<const char*> args = {
          standin.c_str(), "visit",    "--host", a["host"].c_str(), "--user",   a["user"].c_str(),
          "--node",        nd.c_str(), "--drop", "DOOR32.SYS",      "--socket", fd.c_str()};
      if (a.count("utf8")) {
        args.push_back("--utf8");
        args.push_back(a["utf8"].c_str());
      }
      args.push_back(nullptr);
      execv(standin.c_str(), const_cast<char* const*>(args.data()));
      std::fprintf(stderr, "standin_listener: cannot run %s\n", standin.c_str());
      // _exit skips flushing output buffers copied from the parent.
      _exit(127);
    }
    // Left open here, the connection would outlast the child. A failed fork also ends up here,
    // dropping the caller.
    close(cs);
    if (pid > 0) {
      busy[pid] = node;
      std::printf("caller %ld on node %d\n", accepted, node);
      std::fflush(stdout);
    }
  }
  return 0;
}
