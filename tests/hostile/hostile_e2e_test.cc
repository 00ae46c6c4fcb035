// Both programs meet files that are not what they should be: a FIFO that no
// one writes (a plain open of it never returns), a FIFO that a thread keeps
// feeding (an endless file), a sparse decoy far larger than any real file, and
// a directory, each in place of one of the files the program reads or writes.
// Every run must end by itself, as it does when that file cannot be opened.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/open_watch.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Decoy { fifo, fed_fifo, huge, directory };

const char* decoy_name(Decoy d) {
  switch (d) {
    case Decoy::fifo:
      return "Fifo";
    case Decoy::fed_fifo:
      return "FedFifo";
    case Decoy::huge:
      return "Huge";
    case Decoy::directory:
      return "Directory";
  }
  return "";
}

void PrintTo(Decoy d, std::ostream* os) {
  *os << decoy_name(d);
}

// Puts the decoy at `path`; a fed FIFO gets a thread that writes to it for as
// long as the object lives, whenever someone opens it for reading.
class DecoyFile {
 public:
  DecoyFile(const std::string& path, Decoy kind) : path_(path) {
    ::unlink(path.c_str());
    switch (kind) {
      case Decoy::fifo:
        EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0);
        break;
      case Decoy::fed_fifo:
        EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0);
        feeder_ = std::thread([this] { feed(); });
        break;
      case Decoy::huge: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t{64} << 30), 0);  // sparse: no disk used
        ::close(fd);
        break;
      }
      case Decoy::directory:
        EXPECT_EQ(::mkdir(path.c_str(), 0777), 0);
        break;
    }
  }
  ~DecoyFile() {
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
  }
  DecoyFile(const DecoyFile&) = delete;
  DecoyFile& operator=(const DecoyFile&) = delete;

 private:
  void feed() {
    const std::string line = "Endless line of a decoy file\r\n";
    std::string chunk;
    while (chunk.size() < 4096) chunk += line;
    while (!stop_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {  // no reader yet
        ::usleep(1000);
        continue;
      }
      // The program may have put a file of its own in the FIFO's place: that
      // is not for the feeder to fill.
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return;
      }
      while (!stop_) {
        const ssize_t w = ::write(fd, chunk.data(), chunk.size());
        if (w < 0 && errno == EAGAIN) {
          ::usleep(200);
          continue;
        }
        if (w < 0) break;  // the reader has gone
      }
      ::close(fd);
    }
  }

  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
};

// A door directory and a host directory for local play (node 0) or a remote
// node (2) with its node configuration, drop file and log.
struct DoorInstall {
  TempDir door, host;
  int node;

  explicit DoorInstall(int n, const std::string& user = "Demo User") : node(n) {
    door.write("KELPO.CFG", host.path() + "\r\n1\r\n1\r\n");
    std::vector<std::string> lines = {"7", "1", "0", "Rex", user, "0", "5000", "0"};
    while (lines.size() < 22) lines.push_back("10");
    std::string info;
    for (const auto& l : lines) info += l + "\r\n";
    host.write("INFO." + std::to_string(node), info);
    if (node == 0) return;
    host.write("DOG2.CFG", "Node 2\r\nBBSDir " + host.path() + "bbs/\r\nLogFileName " +
                               host.path() + "KELPO2.LOG\r\n");
    host.write(
        "bbs/DOOR.SYS",
        "COM1:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nN\r\nY\r\nY\r\n" + user +
            "\r\nPort "
            "Alder, OR\r\n555\r\n555\r\nX\r\n50\r\n3\r\n01/01/26\r\n2700\r\n45\r\nGR\r\n24\r\n"
            "N\r\n\r\n1\r\n12/31/99\r\n1\r\nZ\r\n0\r\n0\r\n0\r\n2048\r\n");
    host.write("DOG.NWS", "");  // on a remote node the news file is not made
  }
  // The door on the fast clock: the exit pause and the waits for held files
  // take a twentieth of their time.
  RunOptions options() const {
    RunOptions o;
    o.argv = {door.path() + "KELPO.EXE", "/N:" + std::to_string(node)};
    o.program = KELPO_EXE;
    o.cwd = host.path();
    o.faketime = kFastClock;
    return o;
  }
};

// Plays the visit through to its end whatever comes: every key prompt is
// answered, the school entered, the test paid and answered wrongly (which
// always changes the fleas, so a note and a news item are written). Gives the
// exit code, or -1 when the door stopped answering.
int play_through(Session& s) {
  const std::vector<std::string> marks = {"PAW A KEY!", "eturn to Streets",
                                          "uit\n\r\n\r\n\r\n\r\n\r",
                                          "Answer: ", "Now returning to: "};
  for (int step = 0; step < 20; ++step) {
    switch (s.expect_any(marks, 15000)) {
      case 0:
        s.send(" ");
        break;
      case 1:
        s.send("t");
        break;
      case 2:
        s.send("p");
        break;
      case 3:
        if (!s.expect("Answer: ")) return -1;
        s.send("not this one\r");
        break;
      case 4:
        return s.wait(15000);
      default:  // ended, or stuck: a stuck door is killed and gives -1
        return s.wait(15000);
    }
  }
  return -1;
}

struct DoorCase {
  const char* file;  // in the host directory, or "door/" for the door's own
  int node;
  int exit_code;
};

void PrintTo(const DoorCase& c, std::ostream* os) {
  *os << c.file << " on node " << c.node;
}

std::string case_name(const DoorCase& c) {
  std::string n;
  for (const char* p = c.file; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
  return n + "Node" + std::to_string(c.node);
}

const DoorCase kDoorCases[] = {
    {"door/KELPO.CFG", 0, 1},    {"door/KELPO.DAT", 0, 0}, {"door/QUESTION.DAT", 0, 0},
    {"door/ANSWER.DAT", 0, 0},   {"INFO.0", 0, 0},         {"NOTE.7", 0, 0},
    {"DOG.NWS", 0, 0},           {"door/KELPO.CFG", 2, 1}, {"door/KELPO.DAT", 2, 0},
    {"door/QUESTION.DAT", 2, 0}, {"INFO.2", 2, 0},         {"NOTE.7", 2, 0},
    {"DOG.NWS", 2, 0},           {"DOG2.CFG", 2, 0},       {"KELPO2.LOG", 2, 0},
    {"bbs/DOOR.SYS", 2, 1},
};

class DoorHostileFile : public ::testing::TestWithParam<std::tuple<DoorCase, Decoy>> {};

TEST_P(DoorHostileFile, TheRunEndsByItself) {
  const auto& [c, kind] = GetParam();
  DoorInstall in(c.node);
  const std::string name = c.file;
  const std::string path =
      name.rfind("door/", 0) == 0 ? in.door.file(name.substr(5)) : in.host.file(name);
  if (name.find("QUESTION") != std::string::npos)  // a sysop's bank beside it
    in.door.write("ANSWER.DAT", "one\r\n");
  if (name.find("ANSWER") != std::string::npos) in.door.write("QUESTION.DAT", "Why?\r\n");
  DecoyFile decoy(path, kind);
  Session s(in.options());
  const int code = play_through(s);
  // A drop file that cannot be read ends the kit with its own error code.
  if (name == "bbs/DOOR.SYS")
    EXPECT_GT(code, 0) << s.output();
  else
    EXPECT_EQ(code, c.exit_code) << s.output() << s.errors();
  EXPECT_TRUE(::kill(s.pid(), 0) != 0 && errno == ESRCH) << "the door is still there";
  // A FIFO was never taken for the file and replaced.
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  if (kind == Decoy::fifo || kind == Decoy::fed_fifo) {
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  if (kind == Decoy::directory) {
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(All, DoorHostileFile,
                         ::testing::Combine(::testing::ValuesIn(kDoorCases),
                                            ::testing::Values(Decoy::fifo, Decoy::fed_fifo,
                                                              Decoy::huge, Decoy::directory)),
                         [](const auto& info) {
                           return case_name(std::get<0>(info.param)) +
                                  decoy_name(std::get<1>(info.param));
                         });

// Another node's hold on NOTE.7 (the descriptor goes to `holder`, for the
// test to close), and a run of the door on the real clock (the 20 seconds of
// the wait, however busy the machine) played up to a wrong answer: the door
// has opened NOTE.7 for the judged answer's note and waits there for the hold.
void play_to_a_held_note(DoorInstall& in, std::unique_ptr<Session>& s, int& holder) {
  in.host.write("NOTE.7", "");
  holder = ::open(in.host.file("NOTE.7").c_str(), O_RDWR | O_CLOEXEC);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lk), 0);
  RunOptions o = in.options();
  o.faketime.clear();
  s = std::make_unique<Session>(o);
  const std::vector<std::string> marks = {"PAW A KEY!", "eturn to Streets", "uit\n\r\n\r\n\r\n\r",
                                          "Answer: "};
  for (bool answered = false; !answered;) {
    const int at = s->expect_any(marks);
    ASSERT_GE(at, 0) << s->output();
    if (at == 0) s->send(" ");
    if (at == 1) s->send("t");
    if (at == 2) s->send("p");
    if (at == 3) {
      ASSERT_TRUE(s->expect("Answer: "));
      OpenWatch notes(in.host.file("NOTE.7"));
      s->send("not this one\r");
      ASSERT_TRUE(notes.wait_for_opens()) << s->output();
      answered = true;
    }
  }
}

// Another node holds the notes file while the door waits for it: SIGTERM,
// SIGHUP or SIGINT ends the run there at once with the kit's errorlevel for it,
// and the change that was never noted is not in the news either.
TEST(DoorHeldFile, ASignalEndsTheWaitForAHeldFile) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    DoorInstall in(2);
    std::unique_ptr<Session> s;
    int holder = -1;
    ASSERT_NO_FATAL_FAILURE(play_to_a_held_note(in, s, holder));
    ::kill(s->pid(), sig);
    EXPECT_EQ(s->wait(10000), sig == SIGHUP ? 3 : 7);
    ::close(holder);
    EXPECT_EQ(in.host.read("NOTE.7"), "");
    EXPECT_EQ(in.host.read("DOG.NWS"), "");  // no news of a change that was not made
  }
}

// The caller hangs up while the door waits for a held notes file: the door
// sleeps on the line through the wait and sees the hang-up at once (well
// before the 20 seconds, and with the file still held), errorlevel 3.
TEST(DoorHeldFile, AHangUpEndsTheWaitForAHeldFile) {
  DoorInstall in(2);
  std::unique_ptr<Session> s;
  int holder = -1;
  ASSERT_NO_FATAL_FAILURE(play_to_a_held_note(in, s, holder));
  s->close_input();
  EXPECT_EQ(s->wait(10000), 3);
  ::close(holder);
  EXPECT_NE(in.host.read("KELPO2.LOG").find("Carrier lost"), std::string::npos);
  EXPECT_EQ(in.host.read("NOTE.7"), "");
}

// A user name with a NUL in it (host info line 5 in local play, the drop
// file's name on a remote node) keys one record, stored and compared up to the
// NUL: with one turn a day the second run is turned away.
TEST(DoorNames, ANameWithANulKeepsTheDailyLimit) {
  for (int node : {0, 2}) {
    SCOPED_TRACE(node);
    DoorInstall in(node, std::string("Demo\0User", 9));
    for (int run = 0; run < 2; ++run) {
      Session s(in.options());
      ASSERT_TRUE(s.expect("PAW A KEY!"));
      s.send(" ");
      const int at = s.expect_any({"eturn to Streets", "Maximum turns for today!"});
      EXPECT_EQ(at, run) << s.output();
      s.send(at == 0 ? "r" : " ");
      ASSERT_TRUE(s.expect("Now returning to: "));
      EXPECT_EQ(s.wait(), 0);
    }
    const std::string record = in.door.read("KELPO.DAT");
    ASSERT_EQ(record.size(), 41u);
    EXPECT_EQ(record.substr(0, 5), std::string("Demo\0", 5));
    EXPECT_EQ(record[39], 1);  // one turn, counted once
  }
}

// ---- what the BBS leaves the process

// NOTE.7 with this many whole records.
std::string whole_notes(int records) {
  return std::string(static_cast<std::size_t>(records) * 715, '\x01');
}

// Started under a file-size limit a little above a NOTE.7 of whole records
// (ulimit -f, a service's LimitFSIZE): the note that would cross it fails as
// on a full disk, instead of the signal ending the door in the middle of it.
// The torn part is taken back, so NOTE.7 stays on its grid; the caller is
// told, the log says why, and the run goes on to its exit screen.
TEST(DoorProcess, AFileSizeLimitFailsTheNoteAndTheRunGoesOn) {
  DoorInstall in(2);
  in.host.write("NOTE.7", whole_notes(3));
  RunOptions o = in.options();
  o.file_size_limit = 3 * 715 + 300;
  Session s(o);
  EXPECT_EQ(play_through(s), 0) << s.output() << s.errors();
  EXPECT_EQ(in.host.read("NOTE.7"), whole_notes(3));
  EXPECT_NE(s.output().find("This change could not be recorded!"), std::string::npos) << s.output();
  const std::string log = in.host.read("KELPO2.LOG");
  EXPECT_NE(log.find(in.host.file("NOTE.7") + ": write: File too large"), std::string::npos) << log;
  EXPECT_NE(log.find("Errorlevel 0"), std::string::npos) << log;
  EXPECT_NE(s.output().find("Now returning to: "), std::string::npos);
}

// The news at the file-size limit: the item is not written (no half of it
// stays), the note is, and the run still ends as usual with the caller's time
// written back into the drop file.
TEST(DoorProcess, NewsAtAFileSizeLimitLosesOnlyTheItem) {
  DoorInstall in(2);
  std::string news;
  while (news.size() < 4096) news += "`!Old news`0 in `$the past`!!\r\n";
  in.host.write("DOG.NWS", news);
  const std::string drop_before = in.host.read("bbs/DOOR.SYS");
  RunOptions o = in.options();
  o.file_size_limit = static_cast<int64_t>(news.size()) + 10;
  Session s(o);
  EXPECT_EQ(play_through(s), 0) << s.output() << s.errors();
  EXPECT_EQ(in.host.read("DOG.NWS"), news);
  EXPECT_EQ(in.host.read("NOTE.7").size(), 715u);
  EXPECT_NE(in.host.read("bbs/DOOR.SYS"), drop_before);
  const std::string log = in.host.read("KELPO2.LOG");
  EXPECT_NE(log.find(in.host.file("DOG.NWS") + ": write: File too large"), std::string::npos)
      << log;
}

// A log that cannot take the run's lines (here a file-size limit it has
// already reached) is named once on standard error, with the program's name
// in front, and the visit goes on as usual.
TEST(DoorProcess, ALogThatCannotBeWrittenIsToldOnceOnStandardError) {
  DoorInstall in(2);
  in.host.write("KELPO2.LOG", std::string(4096, '.') + "\n");
  RunOptions o = in.options();
  o.file_size_limit = 4097;
  Session s(o);
  EXPECT_EQ(play_through(s), 0) << s.output() << s.errors();
  const std::string told =
      "Rustwag's BARKADEMY v.1.00: the log cannot be written: " + in.host.file("KELPO2.LOG") +
      ": File too large\n";
  EXPECT_EQ(s.errors(), told);
  EXPECT_EQ(in.host.read("KELPO2.LOG").size(), 4097u);
}

// A BBS that starts its doors from a thread with SIGTERM blocked: the door
// unblocks it, so SIGTERM still ends the run at once with errorlevel 7, and
// the drop file gets the time left back.
TEST(DoorProcess, ABlockedSigtermStillEndsTheRun) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    DoorInstall in(2);
    const std::string drop_before = in.host.read("bbs/DOOR.SYS");
    RunOptions o = in.options();
    o.blocked_signals = {SIGTERM, SIGINT, SIGHUP};
    Session s(o);
    ASSERT_TRUE(s.expect("PAW A KEY!")) << s.output() << s.errors();
    ::kill(s.pid(), sig);
    EXPECT_EQ(s.wait(5000), sig == SIGHUP ? 3 : 7);        // a generous bound: it ends at once
    EXPECT_NE(in.host.read("bbs/DOOR.SYS"), drop_before);  // written back
  }
}

// Started with standard input, output and error closed: the door's own files
// cannot take those numbers, and with no caller's line the run ends at once
// with errorlevel 2 and its reason in the log. No screen goes into the log,
// and the caller's time in the drop file is not touched.
TEST(DoorProcess, ClosedStandardDescriptorsEndTheRunAtOnce) {
  DoorInstall in(2);
  const std::string drop_before = in.host.read("bbs/DOOR.SYS");
  RunOptions o = in.options();
  o.close_standard_fds = true;
  Session s(o);
  EXPECT_EQ(s.wait(10000), 2);
  const std::string log = in.host.read("KELPO2.LOG");
  EXPECT_NE(log.find("standard input and output are no caller's line"), std::string::npos) << log;
  EXPECT_NE(log.find("Errorlevel 2"), std::string::npos) << log;
  EXPECT_EQ(log.find("PAW A KEY!"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_EQ(in.host.read("bbs/DOOR.SYS"), drop_before);
  EXPECT_FALSE(std::filesystem::exists(in.door.file("KELPO.DAT")));  // no turn taken
}

// Started with a limit of open files (ulimit -n, a service's LimitNOFILE):
// below what a visit needs, the run ends by itself with the errorlevel of
// what it could not open (1 for its settings, 2 for the drop file), the
// system's reason on standard error, and the drop file untouched; from the
// few a visit needs on, it plays through. It never hangs or ends by a signal.
// (Below 4 the system's loader cannot start the program at all.)
TEST(DoorProcess, ALimitOfOpenFilesEndsTheRunWithItsReasonOrPlays) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' checks open descriptors of their own (a pipe to test memory), "
                  "which the limit refuses: they then report faults that are not there";
#endif
  bool ended = false, played = false;
  for (int limit = 4; limit <= 10; ++limit) {
    SCOPED_TRACE("open files " + std::to_string(limit));
    DoorInstall in(2);
    const std::string drop_before = in.host.read("bbs/DOOR.SYS");
    RunOptions o = in.options();
    o.open_files_limit = limit;
    Session s(o);
    const int code = play_through(s);
    if (code == 1 || code == 2) {
      ended = true;
      EXPECT_FALSE(played) << "a larger limit ended a run that a smaller one played";
      EXPECT_NE(s.errors().find(std::strerror(EMFILE)), std::string::npos) << s.errors();
      EXPECT_EQ(in.host.read("bbs/DOOR.SYS"), drop_before);
    } else {
      EXPECT_EQ(code, 0) << s.output() << s.errors();
      played = true;
      EXPECT_EQ(in.host.read("NOTE.7").size(), 715u);
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(played);
}

// A node whose drop file is not there: the message names the folder searched,
// on standard error (the program's name in front) and in the node's log.
// Where standard error is the caller's line (here a terminal that is also the
// door's input and output), the caller sees no path of the installation.
TEST(DoorProcess, AMissingDropFileIsNamedInTheLogAndOnStandardError) {
  for (bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal);
    DoorInstall in(2);
    ::unlink(in.host.file("bbs/DOOR.SYS").c_str());
    RunOptions o = in.options();
    o.pty = on_terminal;
    Session s(o);
    EXPECT_EQ(s.wait(10000), 2);
    const std::string searched = "no drop file found in " + in.host.file("bbs/");
    const std::string log = in.host.read("KELPO2.LOG");
    EXPECT_NE(log.find(searched), std::string::npos) << log;
    EXPECT_NE(log.find("Errorlevel 2"), std::string::npos) << log;
    if (on_terminal) {
      EXPECT_NE(s.output().find("Rustwag's BARKADEMY v.1.00: no drop file found in bbs/"),
                std::string::npos)
          << s.output();
      EXPECT_EQ(s.output().find(in.host.path()), std::string::npos) << s.output();
      EXPECT_EQ(s.output().find(in.door.path()), std::string::npos) << s.output();
    } else {
      EXPECT_EQ(s.errors().rfind("Rustwag's BARKADEMY v.1.00: " + searched, 0), 0u) << s.errors();
    }
  }
}

// An inetd-style start: standard input, output and error are all the
// caller's socket. A run that ends before the kit starts (no KELPO.CFG, and no
// log to be had beside the program) gives its reason there with the program's
// name in front, and shows the caller no path of the installation.
TEST(DoorProcess, OnAnInetdSocketTheCallerSeesNoInstallationPath) {
  DoorInstall in(2);
  ::unlink(in.door.file("KELPO.CFG").c_str());
  std::filesystem::copy_file(KELPO_EXE, in.door.file("KELPO.EXE"));  // its log goes beside it
  ASSERT_EQ(::mkdir(in.door.file("KELPO.LOG").c_str(), 0777), 0);    // and cannot be had
  RunOptions o = in.options();
  o.program = in.door.file("KELPO.EXE");
  o.socket = true;
  Session s(o);
  EXPECT_EQ(s.wait(10000), 1);
  const std::string& seen = s.output();
  EXPECT_NE(seen.find("Rustwag's BARKADEMY v.1.00: KELPO.CFG: open: "), std::string::npos) << seen;
  EXPECT_EQ(seen.find(in.door.path()), std::string::npos) << seen;
  EXPECT_EQ(seen.find(in.host.path()), std::string::npos) << seen;
  EXPECT_EQ(seen.find("\n: "), std::string::npos) << seen;
}

// ---- the setup utility

struct SetupCase {
  const char* file;  // "prog/..." or "host/..."
};

void PrintTo(const SetupCase& c, std::ostream* os) {
  *os << c.file;
}

class SetupHostileFile : public ::testing::TestWithParam<std::tuple<SetupCase, Decoy>> {};

TEST_P(SetupHostileFile, TheRunEndsByItself) {
  const auto& [c, kind] = GetParam();
  TempDir root;
  root.write("prog/KELPO.EXE", "MZ");
  root.write("host/DOG.EXE", "MZ");
  root.write("prog/KELPO.CFG", root.file("host/") + "\r\n1\r\n1\r\n");
  root.write("host/3RDPARTY.MNU", "C:\\A\\A.EXE /N:*\r\n`2Alpha\r\n");
  ASSERT_EQ(::symlink(KELPOCFG_EXE, root.file("prog/KELPOCFG.EXE").c_str()), 0);
  const std::string path = root.file(c.file);
  DecoyFile decoy(path, kind);
  RunOptions o;
  o.argv = {root.file("prog/KELPOCFG.EXE")};
  o.program = KELPOCFG_EXE;
  o.cwd = root.path();
  o.env = {"KELPOCFG_NO_PAUSE=1"};
  // Offline: yes; Configure (the shown settings kept); Install and announce;
  // Uninstall; Install again; Quit.
  const std::string keys = "yc" + root.file("host/") + "\r\r" + "iy" + "uy" + "iy" + "q";
  RunResult r = run_program(o, keys, 30000);
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << r.output;
  EXPECT_NE(r.output.find("Make a Selection"), std::string::npos);
}

// A temporary file left by a crashed run as a link to some other file: the
// utility makes its own temporary file anew and never writes through the
// link, so the link's target stays as it was, while KELPO.CFG and the menu
// file are written as usual.
TEST(SetupTemporaryFiles, AStaleLinkLeavesItsTargetUntouched) {
  TempDir root;
  root.write("prog/KELPO.EXE", "MZ");
  root.write("host/DOG.EXE", "MZ");
  root.write("host/3RDPARTY.MNU",
             "A.EXE /N:*\r\n`2Alpha\r\n\x1a"
             "after\r\n");
  root.write("decoy/TARGET", "the decoy's own bytes");
  ASSERT_EQ(::symlink(KELPOCFG_EXE, root.file("prog/KELPOCFG.EXE").c_str()), 0);
  ASSERT_EQ(::symlink(root.file("decoy/TARGET").c_str(), root.file("prog/KELPO.$$$").c_str()), 0);
  ASSERT_EQ(::symlink(root.file("decoy/TARGET").c_str(), root.file("host/3RDPARTY.!!!").c_str()),
            0);
  RunOptions o;
  o.argv = {root.file("prog/KELPOCFG.EXE")};
  o.program = KELPOCFG_EXE;
  o.cwd = root.path();
  o.env = {"KELPOCFG_NO_PAUSE=1"};
  // Configure, Install (before the Ctrl-Z, through 3RDPARTY.!!!), Uninstall, Quit.
  RunResult r = run_program(o, "yc" + root.file("host/") + "\r\r" + "in" + "uy" + "q");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("is now installed!"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("finished!"), std::string::npos) << r.output;
  EXPECT_EQ(root.read("decoy/TARGET"), "the decoy's own bytes");
  EXPECT_EQ(root.read("prog/KELPO.CFG"), root.file("host/") + "\r\n1\r\n1\r\n");
  EXPECT_EQ(root.read("host/3RDPARTY.MNU"),
            "A.EXE /N:*\r\n`2Alpha\r\n\x1a"
            "after\r\n");
  struct stat st {};
  EXPECT_NE(::lstat(root.file("prog/KELPO.$$$").c_str(), &st), 0);
  EXPECT_NE(::lstat(root.file("host/3RDPARTY.!!!").c_str(), &st), 0);
}

const SetupCase kSetupCases[] = {
    {"prog/KELPO.CFG"}, {"host/3RDPARTY.MNU"}, {"host/DOG.NWS"},
    {"prog/KELPO.$$$"}, {"host/3RDPARTY.!!!"}, {"host/DOG.EXE"},
};

INSTANTIATE_TEST_SUITE_P(All, SetupHostileFile,
                         ::testing::Combine(::testing::ValuesIn(kSetupCases),
                                            ::testing::Values(Decoy::fifo, Decoy::fed_fifo,
                                                              Decoy::huge, Decoy::directory)),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = std::get<0>(info.param).file; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n + decoy_name(std::get<1>(info.param));
                         });

}  // namespace
