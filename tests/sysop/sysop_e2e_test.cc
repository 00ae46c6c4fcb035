// The sysop's installation as KELPO.DOC lays it out, run for real: the two
// programs copied into a door folder inside the host folder, both owned by
// root as the package leaves them; KELPOCFG run as root; the two commands the
// manual gives to hand the folders to the BBS user; then the door and its
// self-check run as that user (a system user made here once, the programs
// started through runuser). Each test builds an installation of its own, so
// CTest runs them side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tools.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBbsUser = "kelpo-bbs-test";
constexpr const char* kChown = "/bin/chown";
constexpr const char* kChmod = "/bin/chmod";

const std::string kError = "\n\rError!\n\r\n";

struct BbsUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The BBS user, made the first time (as a system user with a group of its
// own and no home). Test processes run side by side, so the look-up and the
// making are done under one lock file: only one of them runs useradd. Not
// root, the tests cannot make or become the user, and say so.
void bbs_user(BbsUser& user) {
  ASSERT_TRUE(installed(kUseraddTool));
  const int lock = ::open("/tmp/kelpo-bbs-test-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0) << "the lock file for making the BBS user";
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  if (getpwnam(kBbsUser) == nullptr) {
    RunOptions o;
    o.argv = {kUseraddTool, "--system",          "--user-group", "--no-create-home",
              "--shell",    "/usr/sbin/nologin", kBbsUser};
    const RunResult r = run_program(o);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
  }
  const passwd* pw = getpwnam(kBbsUser);
  ::close(lock);
  ASSERT_NE(pw, nullptr) << "no user " << kBbsUser << " after " << kUseraddTool;
  user.uid = pw->pw_uid;
  user.gid = pw->pw_gid;
}

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  unsigned mode = 0;
};

Owner owner_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
  return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

std::string read_all(const fs::path& p) {
  std::string s;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Every entry under a folder with what a change would show: the kind, the
// mode, the owner, the size, the modification and change times and, for
// files other than the programs, the bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::string s = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                    std::to_string(st.st_gid) + " " + std::to_string(st.st_size) + " m" +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                    " c" + std::to_string(st.st_ctim.tv_sec) + "." +
                    std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode) && e.path().extension() != ".EXE") s += " " + read_all(e.path());
    tree[e.path().string()] = s;
  }
  return tree;
}

void write_all(const fs::path& p, const std::string& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr) << p;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// One installation: <root>/dogworld/ is the host folder (DogWorld's files for
// node 3 as the host game leaves them while a player is in the module, the
// BBS user's), <root>/dogworld/kelpo/ the door folder with the two programs,
// <root>/bbs/node3/ the BBS's node folder with the caller's DOOR.SYS.
class SysopInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root: to make a BBS user that is not root and run the programs as it";
    ASSERT_NO_FATAL_FAILURE(bbs_user(user));
    ASSERT_TRUE(installed(kRunuserTool));
    root = fs::path(scratch.path()).parent_path();  // without the trailing "/"
    host = root / "dogworld";
    door = host / "kelpo";
    node3 = root / "bbs" / "node3";
    // The scratch folder is this process's own (0700): the BBS user must be
    // able to pass through it.
    fs::permissions(root, fs::perms(0755));
    // The package: root's folders and programs.
    fs::create_directories(door);
    fs::permissions(host, fs::perms(0755));
    fs::permissions(door, fs::perms(0755));
    fs::copy_file(KELPO_EXE, door / "KELPO.EXE");
    fs::copy_file(KELPOCFG_EXE, door / "KELPOCFG.EXE");
    write_all(host / "DOG.EXE", "MZ");
    // DogWorld's side of node 3, written as the BBS user runs it.
    std::string info = "1\r\n1\r\n0\r\nRex\r\nDemo User\r\n0\r\n5000\r\n0\r\n";
    for (int i = 9; i <= 22; ++i) info += "0\r\n";
    write_all(host / "INFO.3", info);
    write_all(host / "DOG3.CFG", "; node 3\r\nNode 3\r\nBBSDir " + node3.string() + "/\r\n");
    fs::create_directories(node3);
    write_all(node3 / "DOOR.SYS", door_sys(3));
    for (const fs::path& p :
         {host / "INFO.3", host / "DOG3.CFG", node3.parent_path(), node3, node3 / "DOOR.SYS"})
      ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0) << p;
  }

  static std::string door_sys(int node) {
    return "COM1:\r\n38400\r\n8\r\n" + std::to_string(node) +
           "\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nMara Quill\r\nPort Alder, OR\r\n555\r\n555\r\nX\r\n"
           "50\r\n3\r\n01/01/26\r\n2700\r\n45\r\nGR\r\n24\r\nN\r\n\r\n1\r\n12/31/99\r\n1\r\nZ\r\n"
           "0\r\n0\r\n0\r\n2048\r\n";
  }

  // A file the BBS user wrote (a question file saved by the sysop, then the
  // commands of the manual): written here, then given to that user.
  void write_as_bbs_user(const fs::path& p, const std::string& bytes) const {
    write_all(p, bytes);
    ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0) << p;
  }

  std::string host_dir() const { return host.string() + "/"; }

  // KELPOCFG as root from the door folder, with the sysop's keys.
  RunResult kelpocfg_as_root(const std::string& keys) const {
    RunOptions o;
    o.argv = {(door / "KELPOCFG.EXE").string()};
    o.cwd = door.string();
    o.env = {"KELPOCFG_NO_PAUSE=1"};
    return run_program(o, keys);
  }

  // The first set-up by the manual: Configure (two turns, news on), then
  // Install, which makes 3RDPARTY.MNU and announces the module in DOG.NWS.
  void configure_and_install() const {
    const RunResult r = kelpocfg_as_root("yc" + host_dir() + "\rn2\ryiyyq");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ASSERT_NE(r.output.find("Configuration Completed Successfully!!!!"), std::string::npos);
    ASSERT_NE(r.output.find("is now installed!"), std::string::npos) << r.output;
  }

  // The two commands that KELPO.DOC gives, as the sysop types them.
  void give_folders_to_bbs_user() const {
    const std::vector<std::vector<std::string>> commands = {
        {kChown, "-R", std::string(kBbsUser) + ":", host.string()},
        {kChmod, "-R", "u+rwX", host.string()},
    };
    for (const auto& argv : commands) {
      RunOptions o;
      o.argv = argv;
      const RunResult r = run_program(o);
      ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.errors;
    }
  }

  // A program of the door folder run as the BBS user from the host folder, as
  // DogWorld starts the door; on the fast clock, which the runuser between
  // passes on.
  RunOptions as_bbs_user(std::vector<std::string> args, bool fast_clock = true) const {
    RunOptions o;
    o.argv = {kRunuserTool, "-u", kBbsUser, "--"};
    // The fast clock goes into the door only, behind runuser: a clock library
    // loaded into root's runuser shares its time with the door through a
    // semaphore of root's, which the BBS user may not open.
    if (fast_clock) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      o.argv.insert(o.argv.end(),
                    {"/usr/bin/env", std::string("LD_PRELOAD=") + kFaketimeLibrary,
                     std::string("FAKETIME=") + kFastClock,
                     std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                         "verify_asan_link_order=0"});
    }
    o.argv.push_back((door / "KELPO.EXE").string());
    for (auto& a : args) o.argv.push_back(std::move(a));
    o.cwd = host.string();
    return o;
  }

  RunResult self_check() const { return run_program(as_bbs_user({"/CHECK", "/N:3"}, false)); }

  // A visit on node 3 that enters the school and leaves it by the front
  // room's R; gives the exit code.
  int visit() const {
    Session s(as_bbs_user({"/N:3"}));
    if (!s.expect("PAW A KEY!")) {
      ADD_FAILURE() << "no title screen: " << s.output() << s.errors();
      return s.wait();
    }
    s.send("x");
    if (!s.expect("School is open!")) {
      ADD_FAILURE() << "not let in: " << s.output();
      return s.wait();
    }
    s.send("r");
    EXPECT_TRUE(s.expect("Now returning to: "));
    return s.wait();
  }

  // A visit on node 3 that pays the fee and answers the question (every
  // question of the sysop's bank has the answer "Stick"), then goes on
  // through every screen to the end; gives the exit code.
  int visit_taking_the_test() const {
    Session s(as_bbs_user({"/N:3"}));
    bool asked = false;
    for (int screens = 0; screens < 20; ++screens) {
      switch (s.expect_any({"PAW A KEY!", "School is open!", "ay the fee", "Now returning to: "})) {
        case 0:
          s.send("x");
          break;
        case 1:
          s.send(asked ? "r" : "t");
          break;
        case 2:
          s.send("p");
          if (!s.expect("bring back?")) ADD_FAILURE() << "no question: " << s.output();
          s.send("tick\r");
          asked = true;
          break;
        case 3:
          EXPECT_TRUE(asked) << s.output();
          return s.wait();
        default:
          ADD_FAILURE() << "the visit stopped: " << s.output();
          return s.wait();
      }
    }
    ADD_FAILURE() << "the visit did not end: " << s.output();
    return s.wait();
  }

  TempDir scratch;
  BbsUser user;
  fs::path root, host, door, node3;
};

// ---- the installation by the manual

TEST_F(SysopInstall, ByTheManualANodeAboveOneVisitsAsTheBbsUser) {
  configure_and_install();
  give_folders_to_bbs_user();
  // The sysop's question bank, saved as the BBS user.
  std::string questions, answers;
  for (int i = 1; i <= 25; ++i) {
    questions += "What does a good dog bring back\r\n";
    answers += "Stick\r\n";
  }
  write_as_bbs_user(door / "QUESTION.DAT", questions);
  write_as_bbs_user(door / "ANSWER.DAT", answers);
  const std::string news = read_all(host / "DOG.NWS");
  EXPECT_EQ(visit_taking_the_test(), 0);
  // The change went to DogWorld as a note in a file the visit made, and the
  // news of it after the module's announcement.
  EXPECT_FALSE(read_all(host / "NOTE.1").empty());
  EXPECT_GT(read_all(host / "DOG.NWS").size(), news.size());
  // The visit's own files are the BBS user's, so the next visit can hold them.
  const std::string dat = read_all(door / "KELPO.DAT");
  ASSERT_EQ(dat.size(), 41u);
  EXPECT_EQ(dat.substr(0, 11), std::string("Mara Quill\0", 11));
  for (const fs::path& p :
       {door / "KELPO.DAT", door / "KELPO.LOG", host / "NOTE.1", node3 / "DOOR.SYS"})
    EXPECT_EQ(owner_of(p).uid, user.uid) << p;
  EXPECT_NE(read_all(door / "KELPO.LOG").find("Start: user Mara Quill, remote, node 3"),
            std::string::npos);
  EXPECT_EQ(visit(), 0);
  EXPECT_EQ(read_all(door / "KELPO.DAT")[39], 2);  // both turns of the day counted
}

// Without the commands everything is root's: the door on node 3 must hold
// KELPO.CFG and may not, which ends the visit at once with the settings
// file's error rather than after the wait for a held file.
TEST_F(SysopInstall, WithoutTheCommandsTheVisitEndsAtOnceWithTheSettingsError) {
  configure_and_install();
  ASSERT_EQ(owner_of(door / "KELPO.CFG").uid, 0u);
  // On the real clock, and killed after 10 seconds: the twenty-second wait,
  // were it taken, would not pass for an ending.
  const RunResult r = run_program(as_bbs_user({"/N:3"}, false), {}, 10000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kError);
  EXPECT_FALSE(fs::exists(door / "KELPO.DAT"));
}

// The same run leaves the sysop the reason: the log beside the program cannot
// be made in root's folder, so the line naming KELPO.CFG and the system's
// reason goes to standard error.
TEST_F(SysopInstall, WithoutTheCommandsTheReasonGoesToStandardError) {
  configure_and_install();
  const RunResult r = run_program(as_bbs_user({"/N:3"}, false), {}, 10000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(door / "KELPO.LOG"));
  EXPECT_NE(r.errors.find((door / "KELPO.CFG").string()), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Permission denied"), std::string::npos) << r.errors;
  // Every line there says whose it is.
  std::size_t at = 0;
  while (at < r.errors.size()) {
    EXPECT_EQ(r.errors.compare(at, 28, "Rustwag's BARKADEMY v.1.00: "), 0) << r.errors.substr(at);
    const std::size_t end = r.errors.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// The old advice of making KELPO.CFG read-only: node 1 opens it plainly and
// plays; node 3 must hold it and ends at once, and the log (which the BBS
// user may write now) names the file and the reason.
TEST_F(SysopInstall, AReadOnlySettingsFileStopsOnlyTheNodesAboveOne) {
  configure_and_install();
  give_folders_to_bbs_user();
  fs::permissions(door / "KELPO.CFG", fs::perms(0444));
  const RunResult r = run_program(as_bbs_user({"/N:3"}, false), {}, 10000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kError);
  const std::string log = read_all(door / "KELPO.LOG");
  EXPECT_NE(log.find((door / "KELPO.CFG").string()), std::string::npos) << log << r.errors;
  EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;

  // Node 1 on the same installation, with its own files from DogWorld.
  fs::copy_file(host / "INFO.3", host / "INFO.1");
  write_all(host / "DOG1.CFG", "Node 1\r\nBBSDir " + node3.string() + "/\r\n");
  write_all(node3 / "DOOR.SYS", door_sys(1));
  Session s(as_bbs_user({"/N:1"}));
  EXPECT_TRUE(s.expect("PAW A KEY!")) << s.output() << s.errors();
  s.close_input();
  s.wait();
}

// KELPOCFG run as root again, once the folders are the BBS user's: the new
// settings and a menu file rewritten whole (Uninstall, then Install) keep
// their owner and group, and node 3 still visits.
TEST_F(SysopInstall, KelpocfgAsRootAgainKeepsOwnerAndGroup) {
  configure_and_install();
  give_folders_to_bbs_user();
  const RunResult r = kelpocfg_as_root("yc\rn3\ryuyinq");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_NE(r.output.find("Unistall of Rustwag's Barkademy finished!"), std::string::npos);
  ASSERT_NE(r.output.find("is now installed!"), std::string::npos);
  EXPECT_EQ(read_all(door / "KELPO.CFG"), host_dir() + "\r\n3\r\n1\r\n");
  for (const fs::path& p : {door / "KELPO.CFG", host / "3RDPARTY.MNU"}) {
    const Owner o = owner_of(p);
    EXPECT_EQ(o.uid, user.uid) << p;
    EXPECT_EQ(o.gid, user.gid) << p;
    EXPECT_EQ(o.mode, 0644u) << p;
  }
  EXPECT_FALSE(fs::exists(door / "KELPO.$$$"));
  EXPECT_FALSE(fs::exists(host / "3RDPARTY.!!!"));
  EXPECT_EQ(visit(), 0);
}

// A BBS node folder left to root: the drop file is read and the visit goes
// on, but the time left cannot be written back (the new file beside DOOR.SYS
// cannot be made), and the log says so, naming the drop file.
TEST_F(SysopInstall, ANodeFolderTheBbsUserMayNotWriteIsNamedInTheLog) {
  configure_and_install();
  give_folders_to_bbs_user();
  for (const fs::path& p : {node3, node3 / "DOOR.SYS"}) ASSERT_EQ(::chown(p.c_str(), 0, 0), 0) << p;
  const std::string drop = read_all(node3 / "DOOR.SYS");
  EXPECT_EQ(visit(), 0);
  EXPECT_EQ(read_all(node3 / "DOOR.SYS"), drop);
  EXPECT_EQ(std::distance(fs::directory_iterator(node3), fs::directory_iterator()), 1);
  const std::string log = read_all(door / "KELPO.LOG");
  EXPECT_NE(log.find((node3 / "DOOR.SYS").string()), std::string::npos) << log;
  EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
}

// A question file saved as root after the folders were handed over: the BBS
// user may not hold it, so the visit asks the built-in question, and the log
// names the file, the reason and what the door did instead.
TEST_F(SysopInstall, AQuestionFileTheBbsUserCannotReadIsNamedInTheLog) {
  configure_and_install();
  give_folders_to_bbs_user();
  write_all(door / "QUESTION.DAT", "What does a good dog bring back\r\n");
  write_all(door / "ANSWER.DAT", "Stick\r\n");
  ASSERT_EQ(::chown((door / "ANSWER.DAT").c_str(), user.uid, user.gid), 0);
  Session s(as_bbs_user({"/N:3"}));
  bool asked = false;
  for (int screens = 0; screens < 20 && !asked; ++screens) {
    switch (s.expect_any({"PAW A KEY!", "School is open!", "ay the fee"})) {
      case 0:
        s.send("x");
        break;
      case 1:
        s.send("t");
        break;
      case 2:
        s.send("p");
        asked = s.expect("?");
        break;
      default:
        screens = 20;
    }
  }
  EXPECT_TRUE(asked) << s.output();
  EXPECT_EQ(s.output().find("What does a good dog bring back"), std::string::npos);
  s.close_input();
  s.wait();
  const std::string log = read_all(door / "KELPO.LOG");
  EXPECT_NE(log.find((door / "QUESTION.DAT").string() + ": open: Permission denied; the built-in "
                                                        "questions are used"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("ANSWER.DAT"), std::string::npos) << log;
}

// ---- the self-check, run as the BBS user

// A good node: every line ok, exit 0, and nothing under the installation
// changed (not a byte, an owner, a mode or a time).
TEST_F(SysopInstall, SelfCheckPassesOnAGoodNodeAndChangesNothing) {
  configure_and_install();
  give_folders_to_bbs_user();
  ASSERT_EQ(visit(), 0);  // KELPO.DAT and KELPO.LOG, as a node in use has them
  const auto before = tree_of(root);
  const RunResult r = self_check();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("PROBLEM"), std::string::npos) << r.output;
  for (const char* name : {"KELPO.CFG: ok", "host folder: ok", "INFO.3: ok", "DOG.NWS: ok",
                           "KELPO.DAT: ok", "DOG3.CFG: ok", "drop file: ok", "3RDPARTY.MNU: ok"})
    EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
  EXPECT_EQ(tree_of(root), before);
}

// The sysop's question bank saved by today's Notepad, with a byte-order
// mark in each file: the check passes it, saying that the mark is dropped.
TEST_F(SysopInstall, SelfCheckPassesAQuestionBankWithByteOrderMarks) {
  configure_and_install();
  give_folders_to_bbs_user();
  std::string questions = "\xEF\xBB\xBF", answers = "\xEF\xBB\xBF";
  for (int i = 1; i <= 25; ++i) {
    questions += "What does a good dog bring back\r\n";
    answers += "Stick\r\n";
  }
  write_as_bbs_user(door / "QUESTION.DAT", questions);
  write_as_bbs_user(door / "ANSWER.DAT", answers);
  const RunResult r = self_check();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"QUESTION.DAT: ok", "ANSWER.DAT: ok", "question bank: ok"})
    EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
  EXPECT_NE(r.output.find("byte-order mark is dropped"), std::string::npos) << r.output;
}

// Each fault a sysop meets, planted in a good installation: the self-check
// names it on its own line, exits with 1 and still changes nothing.
TEST_F(SysopInstall, SelfCheckNamesEachPlantedFaultAndChangesNothing) {
  configure_and_install();
  give_folders_to_bbs_user();
  ASSERT_EQ(visit(), 0);
  struct Fault {
    const char* what;
    std::string line;  // the start of the self-check's line that must name it
    std::function<void()> plant, undo;
  };
  const std::string dat = read_all(door / "KELPO.DAT");
  std::string questions, answers;
  for (int i = 1; i <= 25; ++i) {
    questions += "What does a good dog bring back\r\n";
    answers += "Stick\r\n";
  }
  const std::string news = read_all(host / "DOG.NWS");
  const Fault faults[] = {
      {"a read-only KELPO.CFG", "KELPO.CFG: PROBLEM",
       [&] { fs::permissions(door / "KELPO.CFG", fs::perms(0444)); },
       [&] { fs::permissions(door / "KELPO.CFG", fs::perms(0644)); }},
      {"a root-owned INFO.3", "INFO.3: PROBLEM",
       [&] { ASSERT_EQ(::chown((host / "INFO.3").c_str(), 0, 0), 0); },
       [&] { ASSERT_EQ(::chown((host / "INFO.3").c_str(), user.uid, user.gid), 0); }},
      {"a missing DOG.NWS", "DOG.NWS: PROBLEM", [&] { fs::remove(host / "DOG.NWS"); },
       [&] { write_as_bbs_user(host / "DOG.NWS", news); }},
      {"ANSWER.DAT one line short", "question bank: PROBLEM",
       [&] {
         write_as_bbs_user(door / "QUESTION.DAT", questions);
         write_as_bbs_user(door / "ANSWER.DAT", answers.substr(0, answers.size() - 7));
       },
       [&] {
         fs::remove(door / "QUESTION.DAT");
         fs::remove(door / "ANSWER.DAT");
       }},
      {"QUESTION.DAT saved as UTF-16",
       "QUESTION.DAT: PROBLEM: " + (door / "QUESTION.DAT").string() + " is saved as UTF-16",
       [&] {
         std::string utf16 = "\xFF\xFE";
         for (char c : questions) utf16 += std::string(1, c) + '\0';
         write_as_bbs_user(door / "QUESTION.DAT", utf16);
       },
       [&] { fs::remove(door / "QUESTION.DAT"); }},
      {"a torn KELPO.DAT", "KELPO.DAT: PROBLEM",
       [&] { write_as_bbs_user(door / "KELPO.DAT", dat + std::string(20, 'x')); },
       [&] { write_as_bbs_user(door / "KELPO.DAT", dat); }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    f.plant();
    const auto before = tree_of(root);
    const RunResult r = self_check();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(("\n" + r.output).find("\n" + f.line), std::string::npos) << r.output;
    EXPECT_EQ(tree_of(root), before);
    f.undo();
  }
  // Every fault taken away again, the node is good.
  const RunResult r = self_check();
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

}  // namespace
