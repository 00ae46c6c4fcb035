// End-to-end runs of the built KELPO.EXE: the ways out before the kit, the
// gates in local play, remote play from a drop file and many nodes at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// A door directory (the program's own, with KELPO.CFG) and a host directory.
struct Install {
  TempDir door, host;

  Install(int turns = 1, int news = 1) {
    door.write("KELPO.CFG", host.path() + "\r\n" + std::to_string(turns) + "\r\n" +
                                std::to_string(news) + "\r\n");
  }
  // INFO.<node>: notes number, level, flag, dog name, user name, graphics, bones, bank.
  void info(int node, int level, long bones, const std::string& user = "Demo User") const {
    std::string s = "1\r\n" + std::to_string(level) + "\r\n0\r\nRex\r\n" + user + "\r\n0\r\n" +
                    std::to_string(bones) + "\r\n0\r\n";
    for (int i = 9; i <= 22; ++i) s += "0\r\n";
    host.write("INFO." + std::to_string(node), s);
  }
  // A remote node: DOG<node>.CFG pointing at a folder with a DOOR.SYS.
  void remote(int node, const std::string& user) const {
    std::string bbs = "bbs" + std::to_string(node) + "/";
    host.write("DOG" + std::to_string(node) + ".CFG",
               "; node configuration\r\nNode " + std::to_string(node) + "\r\nBBSDir " +
                   host.path() + bbs + "\r\nLogFileName " + host.path() + "KELPO" +
                   std::to_string(node) + ".LOG\r\n");
    std::string ds = "COM1:\r\n38400\r\n8\r\n" + std::to_string(node) +
                     "\r\n38400\r\nY\r\nN\r\nY\r\nY\r\n" + user +
                     "\r\nPort Alder, "
                     "OR\r\n555\r\n555\r\nX\r\n50\r\n3\r\n01/01/"
                     "26\r\n2700\r\n45\r\nGR\r\n24\r\nN\r\n\r\n1\r\n12/31/"
                     "99\r\n1\r\nZ\r\n0\r\n0\r\n0\r\n2048\r\n";
    host.write(bbs + "DOOR.SYS", ds);
  }
  // The door on the fast clock: its exit pause and its waits for held files
  // take a twentieth of their time.
  RunOptions options(const std::string& node_arg) const {
    RunOptions o;
    o.argv = {door.path() + "KELPO.EXE"};
    if (!node_arg.empty()) o.argv.push_back(node_arg);
    o.program = KELPO_EXE;
    o.cwd = host.path();
    o.faketime = kFastClock;
    return o;
  }
};

const std::string kUsage =
    "\n\rMake sure that the command line is as follows:\n\r\n\r\n"
    "        KELPO.EXE /N:n\n\r\n\r\n"
    "Where \"n\" is the node number. \n\rCheck KELPO.DOC for more help.\n\r\n"
    "\n\r\n\rTry running KELPOCFG.EXE for easy installation!\n";
const std::string kError = "\n\rError!\n\r\n";

// Plays through the title screen and one notice (or the school), answering each
// key prompt, and gives the exit code.
int play_to_exit(Session& s, int prompts) {
  for (int i = 0; i < prompts; ++i) {
    if (!s.expect("PAW A KEY!")) return -2;
    s.send("x");
  }
  if (!s.expect("Now returning to: ")) return -3;
  return s.wait();
}

// After the gates: leaves the school's front room when it shows (R), and
// waits for the exit screen. Gives true when the player was let in.
bool leave_after_gates(Session& s) {
  int which = s.expect_any({"School is open!", "Maximum turns", "Now returning to: "});
  if (which == 0) s.send("r");
  if (which == 1) s.send("x");
  if (which != 2) s.expect("Now returning to: ");
  return which != 1;
}

}  // namespace

TEST(DoorStart, NoArgumentPrintsUsageAndTouchesNothing) {
  TempDir dir;
  RunOptions o;
  o.argv = {dir.path() + "KELPO.EXE"};
  o.program = KELPO_EXE;
  o.cwd = dir.path();
  RunResult r = run_program(o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kUsage);
  EXPECT_FALSE(dir.exists("KELPO.DAT"));
}

TEST(DoorStart, ArgumentsWithoutANodeAlsoGetUsage) {
  Install in;
  RunResult r = run_program(in.options("-x"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kUsage);
}

TEST(DoorStart, SettingsFileMissingOrEmpty) {
  TempDir dir;
  RunOptions o;
  o.argv = {dir.path() + "KELPO.EXE", "/N:0"};
  o.program = KELPO_EXE;
  o.cwd = dir.path();
  RunResult r = run_program(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kError);
  dir.write("KELPO.CFG", "");
  r = run_program(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kError);
}

TEST(DoorStart, InfoLineFiveOfOneStopsTheDoor) {
  for (const char* line5 : {"1", "1   "}) {
    Install in;
    in.info(0, 1, 5000, line5);
    RunResult r = run_program(in.options("/N:0"));
    EXPECT_EQ(r.exit_code, 0) << line5;
    EXPECT_EQ(r.output, kError) << line5;
    EXPECT_FALSE(in.door.exists("KELPO.DAT"));
  }
}

// Local play: host info line 5, cut to 35 characters, is the user name that
// keys the daily record; only the text "1" itself stops the door.
TEST(DoorLocal, UserNameIsTheFirst35CharactersOfInfoLineFive) {
  const std::string long_name = "Abcdefghij Klmnopqrst Uvwxy 0123456789";  // 38 characters
  struct Case {
    std::string line5, stored;
  } cases[] = {
      {"10", "10"},
      {"1x", "1x"},
      {long_name, long_name.substr(0, 35)},
  };
  // The runs go side by side, each in its own directories, so their exit
  // screens' pauses overlap.
  std::vector<std::unique_ptr<Install>> installs;
  std::vector<std::unique_ptr<Session>> sessions;
  for (const auto& c : cases) {
    installs.push_back(std::make_unique<Install>());
    installs.back()->info(0, 1, 5000, c.line5);
    sessions.push_back(std::make_unique<Session>(installs.back()->options("/N:0")));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Session& s = *sessions[i];
    ASSERT_TRUE(s.expect("PAW A KEY!")) << c.line5;
    s.send("\r");
    EXPECT_TRUE(leave_after_gates(s)) << c.line5;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(sessions[i]->wait(), 0) << c.line5;
    const std::string dat = installs[i]->door.read("KELPO.DAT");
    ASSERT_EQ(dat.size(), 41u) << c.line5;
    EXPECT_EQ(dat.substr(0, dat.find('\0')), c.stored) << c.line5;
  }
}

// The exit screen stays for its two seconds on the real clock before the door
// ends (the other runs here take the pause on the fast clock).
TEST(DoorExit, TheExitScreenStaysTwoSecondsOnTheRealClock) {
  Install in;
  in.info(0, 1, 0);
  RunOptions o = in.options("/N:0");
  o.faketime.clear();
  Session s(o);
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send("x");
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  // The pause cannot begin before the notice's key has been sent.
  const auto key_sent = std::chrono::steady_clock::now();
  s.send("x");
  ASSERT_TRUE(s.expect("Now returning to: "));
  EXPECT_EQ(s.wait(), 0);
  const auto shown_for = std::chrono::steady_clock::now() - key_sent;
  EXPECT_GE(shown_for, std::chrono::milliseconds(2000));
}

TEST(DoorGates, BonesZeroTurnsThePlayerAwayWithoutUsingATurn) {
  Install in;
  in.info(0, 1, 0);
  Session s(in.options("/N:0"));
  EXPECT_EQ(play_to_exit(s, 2), 0);
  EXPECT_NE(s.output().find("Go back and dig up some BONES! You don't have any!"),
            std::string::npos);
  EXPECT_FALSE(in.door.exists("KELPO.DAT"));
}

TEST(DoorGates, BonesBelowTheFee) {
  Install in;
  in.info(0, 3, 1499);
  Session s(in.options("/N:0"));
  EXPECT_EQ(play_to_exit(s, 2), 0);
  EXPECT_NE(s.output().find("You do not have enough bones to make the purchase!"),
            std::string::npos);
  EXPECT_FALSE(in.door.exists("KELPO.DAT"));
}

TEST(DoorGates, BonesEqualToTheFeePassAndTheTurnIsCounted) {
  Install in(1);
  in.info(0, 3, 1500);
  {
    Session s(in.options("/N:0"));
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send("\r");
    EXPECT_TRUE(leave_after_gates(s));
    EXPECT_EQ(s.wait(), 0);
    EXPECT_EQ(s.output().find("enough bones"), std::string::npos);
  }
  std::string dat = in.door.read("KELPO.DAT");
  ASSERT_EQ(dat.size(), 41u);
  EXPECT_EQ(dat.substr(0, 10), std::string("Demo User\0", 10));
  EXPECT_EQ(dat[39], 1);
  // The second run of the day meets the turns notice.
  Session s(in.options("/N:0"));
  EXPECT_EQ(play_to_exit(s, 2), 0);
  EXPECT_NE(s.output().find("Maximum turns for today! Call back again tomorrow!"),
            std::string::npos);
}

TEST(DoorRemote, UserNameComesFromTheDropFile) {
  Install in;
  in.info(2, 1, 5000, "Info Name");
  in.remote(2, "Mara Quill");
  Session s(in.options("/N:2"));
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send("\r");
  EXPECT_TRUE(leave_after_gates(s));
  EXPECT_EQ(s.wait(), 0);
  EXPECT_EQ(in.door.read("KELPO.DAT").substr(0, 11), std::string("Mara Quill\0", 11));
  EXPECT_NE(in.host.read("KELPO2.LOG").find("Program is exiting"), std::string::npos);
}

// A BBS menu or a batch line often starts the door as ./KELPO.EXE from its own
// folder, with a node configuration whose DoorDir names another folder: the
// door's own files are still the ones beside the program, not the ones in the
// folder the kit changes to.
TEST(DoorRemote, RelativeStartWithDoorDirElsewhereKeepsTheDoorsOwnFiles) {
  Install in;
  TempDir elsewhere;
  in.info(2, 1, 5000);
  in.remote(2, "Mara Quill");
  in.host.write("DOG2.CFG", in.host.read("DOG2.CFG") + "DoorDir " + elsewhere.path() + "\r\n");
  std::string q, a;
  for (int i = 1; i <= 25; ++i) {
    q += "What does a good dog bring back\r\n";
    a += "Stick\r\n";
  }
  in.door.write("QUESTION.DAT", q);
  in.door.write("ANSWER.DAT", a);
  RunOptions o = in.options("/N:2");
  o.argv[0] = "./KELPO.EXE";
  o.cwd = in.door.path();
  Session s(o);
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send("x");
  ASSERT_TRUE(s.expect("School is open!"));
  s.send("t");
  ASSERT_TRUE(s.expect("ay the fee"));
  s.send("p");
  EXPECT_TRUE(s.expect("What does a good dog bring back?")) << s.output();
  s.close_input();
  s.wait();
  EXPECT_EQ(in.door.read("KELPO.DAT").substr(0, 11), std::string("Mara Quill\0", 11));
  EXPECT_FALSE(elsewhere.exists("KELPO.DAT"));
}

TEST(DoorRemote, MissingDropFileEndsWithAnErrorAndTouchesNothing) {
  Install in;
  in.info(3, 1, 5000);
  in.host.write("DOG3.CFG", "BBSDir " + in.host.path() + "nothing/\r\n");
  RunResult r = run_program(in.options("/N:3"));
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.errors.find("drop file"), std::string::npos);
  EXPECT_EQ(r.output, "");
  EXPECT_FALSE(in.door.exists("KELPO.DAT"));
}

// A BBSDir too long for its line in DOG<node>.CFG would be cut and the drop
// file then looked for in another folder: the run ends at once with a message
// that names the setting and the limit, in the log too, before any drop file
// is looked for.
TEST(DoorRemote, BBSDirPastTheLineLimitIsRefusedByName) {
  Install in;
  in.info(2, 1, 5000);
  in.remote(2, "Mara Quill");
  const std::string deep =
      in.host.path() + std::string(150, 'n') + "/" + std::string(120, 'o') + "/";
  in.host.write("DOG2.CFG", "Node 2\r\nBBSDir " + deep + "\r\nLogFileName " + in.host.path() +
                                "KELPO2.LOG\r\n");
  RunResult r = run_program(in.options("/N:2"));
  EXPECT_EQ(r.exit_code, 2);
  const std::string message =
      "Rustwag's BARKADEMY v.1.00: DOG2.CFG: BBSDir is longer than the 256 characters a line of "
      "the file may have";
  EXPECT_NE(r.errors.find(message), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("drop file"), std::string::npos) << r.errors;
  EXPECT_EQ(r.output, "");
  EXPECT_NE(in.host.read("KELPO2.LOG").find("DOG2.CFG: BBSDir is longer than the 256"),
            std::string::npos);
  EXPECT_FALSE(in.door.exists("KELPO.DAT"));
}

TEST(DoorRemote, MissingNodeConfigurationEndsQuietly) {
  Install in;
  in.info(4, 1, 5000);
  RunResult r = run_program(in.options("/N:4"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.errors.find("Rustwag's BARKADEMY v.1.00: Unable to access configuration file."),
            std::string::npos);
  EXPECT_FALSE(in.door.exists("KELPO.DAT"));
}

// A host directory so long that its DOG<node>.CFG path does not fit (while
// INFO.<node> still does): the configuration cannot be reached, which ends the
// run the same quiet way as a missing file, not with a run on no configuration.
TEST(DoorRemote, NodeConfigurationPathTooLongEndsQuietly) {
  Install in;
  std::string sub;
  while (in.host.path().size() + sub.size() < 119) sub += "d";
  sub = sub.substr(0, 119 - in.host.path().size() - 1) + "/";
  const std::string host_dir = in.host.path() + sub;
  ASSERT_EQ(host_dir.size(), 119u);
  in.door.write("KELPO.CFG", host_dir + "\r\n1\r\n1\r\n");
  std::string info = "1\r\n1\r\n0\r\nRex\r\nDemo User\r\n0\r\n5000\r\n0\r\n";
  for (int i = 9; i <= 22; ++i) info += "0\r\n";
  in.host.write(sub + "INFO.2", info);
  in.host.write(sub + "DOG2.CFG", "Node 2\r\nBBSDir " + in.host.path() + "\r\n");
  RunResult r = run_program(in.options("/N:2"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.errors.find("Rustwag's BARKADEMY v.1.00: Unable to access configuration file."),
            std::string::npos)
      << r.errors;
  EXPECT_FALSE(in.door.exists("KELPO.DAT"));
}

// Sixteen runs of one player on nodes 2 to 17 at the same moment, four turns
// a day: exactly four get in.
TEST(DoorRemote, SimultaneousRunsOfOnePlayerGetExactlyTheirTurns) {
  Install in(4);
  std::vector<std::unique_ptr<Session>> runs;
  for (int node = 2; node <= 17; ++node) {
    in.info(node, 1, 5000);
    in.remote(node, "Same Player");
  }
  for (int node = 2; node <= 17; ++node) {
    // On the real clock: sixteen runs held up by each other on a busy machine
    // must not meet the end of the wait for the daily record.
    RunOptions o = in.options("/N:" + std::to_string(node));
    o.faketime.clear();
    runs.push_back(std::make_unique<Session>(o));
  }
  for (auto& s : runs) {
    ASSERT_TRUE(s->expect("PAW A KEY!"));
    s->send("x");
  }
  int let_in = 0, turned_away = 0;
  for (auto& s : runs) {
    if (leave_after_gates(*s))
      ++let_in;
    else
      ++turned_away;
  }
  for (auto& s : runs) EXPECT_EQ(s->wait(), 0);
  EXPECT_EQ(let_in, 4);
  EXPECT_EQ(turned_away, 12);
  std::string dat = in.door.read("KELPO.DAT");
  ASSERT_EQ(dat.size(), 41u);
  EXPECT_EQ(dat[39], 4);
}

TEST(DoorRemote, ReadOnlySettingsOnNodeTwoFailAfterTheWait) {
  Install in;
  in.info(2, 1, 5000);
  in.remote(2, "Mara Quill");
  chmod(in.door.file("KELPO.CFG").c_str(), 0444);
  // Node 1 opens the plain way and gets past the settings at once.
  in.info(1, 1, 0);
  in.remote(1, "Mara Quill");
  {
    Session s(in.options("/N:1"));
    EXPECT_TRUE(s.expect("PAW A KEY!"));
  }
  // The 20-second wait, with the clock running twenty times as fast.
  RunResult r = run_program(in.options("/N:2"), {}, 60000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kError);
}

// Local play on a real terminal: raw mode (one key without Enter), and the
// box frames as UTF-8 for a console that decodes it.
TEST(DoorLocal, PlaysOnAPseudoTerminal) {
  Install in;
  in.info(0, 1, 0);
  RunOptions o = in.options("/N:0");
  o.pty = true;
  o.env.push_back("KIT_CHARSET=utf8");
  Session s(o);
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send("x");
  ASSERT_TRUE(s.expect("\xe2\x95\x94\xe2\x95\x90"));  // top left corner, double line
  ASSERT_TRUE(s.expect("Go back and dig up some BONES!"));
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send("x");
  ASSERT_TRUE(s.expect("Now returning to: "));
  EXPECT_EQ(s.wait(), 0);
  // The door's own line breaks reach the terminal unchanged (no CR added).
  EXPECT_NE(s.output().find("\n\r\n\r"), std::string::npos);
}

namespace {

// Seconds since the epoch of a UTC date and time.
int64_t utc_epoch(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<int64_t>(timegm(&t));
}

// One visit of the day's sequence: a node, its time zone, the moment its clock
// shows (its own skew included) and the local date that moment is there.
struct DatedVisit {
  int node;
  const char* tz;
  int64_t clock;
  std::string local_date;
};

// Plays the visits in order, one player on nodes that share the door's
// folder, with one turn a day: the player is let in exactly on the first visit
// of each local date, never again on that date, whichever node comes next.
void expect_one_turn_per_local_date(const std::vector<DatedVisit>& visits) {
  Install in(1);
  for (const auto& v : visits) {
    in.info(v.node, 1, 5000);
    in.remote(v.node, "Same Player");
  }
  std::map<std::string, int> let_in;
  for (std::size_t i = 0; i < visits.size(); ++i) {
    const DatedVisit& v = visits[i];
    SCOPED_TRACE("visit " + std::to_string(i) + " on node " + std::to_string(v.node) + ", " +
                 v.local_date);
    RunOptions o = in.options("/N:" + std::to_string(v.node));
    // The node's clock, set from now on, twenty times as fast as the real one.
    const int64_t offset = v.clock - static_cast<int64_t>(std::time(nullptr));
    o.faketime = (offset < 0 ? "" : "+") + std::to_string(offset) + " x20";
    o.env.push_back(std::string("TZ=") + v.tz);
    Session s(o);
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send("x");
    const bool in_school = leave_after_gates(s);
    EXPECT_EQ(s.wait(), 0);
    EXPECT_EQ(in_school, let_in[v.local_date] == 0);
    if (in_school) ++let_in[v.local_date];
  }
}

}  // namespace

// The local date ("YYYY-MM-DD") at `t` in a zone `offset` seconds from UTC.
std::string date_at(int64_t t, int64_t offset) {
  const time_t local = static_cast<time_t>(t + offset);
  std::tm tm{};
  gmtime_r(&local, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// The last midnight in UTC. The visits' clocks are set near it, not on a
// date far off: the door tells a file of tomorrow written by a node ahead
// from an old one by the time the file system gives the file, which no
// clock of the door's moves.
int64_t last_utc_midnight() {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  return now - now % 86400;
}

// Node 2 keeps UTC, node 3 the time fourteen hours ahead (Kiritimati): in the
// afternoon (UTC) their dates differ by a day at every visit.
TEST(DoorDaily, NodesInTimeZonesADayApartGiveOneTurnPerLocalDate) {
  std::vector<DatedVisit> visits;
  for (int i = 0; i < 6; ++i) {
    const int64_t t = last_utc_midnight() + 12 * 3600 + 300 * i;
    if (i % 2 == 0)
      visits.push_back({2, "UTC", t, date_at(t, 0)});
    else
      visits.push_back({3, "Pacific/Kiritimati", t, date_at(t, 14 * 3600)});
  }
  ASSERT_NE(visits[0].local_date, visits[1].local_date);
  expect_one_turn_per_local_date(visits);
}

// Two machines in one time zone, node 3's clock five minutes ahead of node
// 2's, around midnight: node 3 starts the new day while node 2 is still on
// the day before.
TEST(DoorDaily, ClocksMinutesApartAroundMidnightGiveOneTurnPerLocalDate) {
  const int64_t midnight = last_utc_midnight();
  const int64_t skew = 300;
  std::vector<DatedVisit> visits;
  for (int64_t at : {-180, -120, 60, 120, 180, 240}) {
    const int node = visits.size() % 2 == 0 ? 2 : 3;
    const int64_t t = midnight + at - (node == 2 ? skew : 0);
    visits.push_back({node, "UTC", t, date_at(t, 0)});
  }
  expect_one_turn_per_local_date(visits);
}

// Nodes in one time zone on one date: the file is what it has always been,
// one record of the player's day with the turns counted.
TEST(DoorDaily, NodesOnOneDateKeepTheFileAsItWas) {
  Install in(2);
  for (int node : {2, 3}) {
    in.info(node, 1, 5000);
    in.remote(node, "Same Player");
  }
  const int64_t noon = utc_epoch(2027, 1, 31, 12, 0);
  for (int i = 0; i < 3; ++i) {
    RunOptions o = in.options("/N:" + std::to_string(2 + i % 2));
    o.faketime = "+" + std::to_string(noon - static_cast<int64_t>(std::time(nullptr))) + " x20";
    o.env.push_back("TZ=UTC");
    Session s(o);
    ASSERT_TRUE(s.expect("PAW A KEY!"));
    s.send("x");
    EXPECT_EQ(leave_after_gates(s), i < 2);
    EXPECT_EQ(s.wait(), 0);
  }
  std::string expected("Same Player", 11);
  expected.append(37 - 11, '\0');
  expected += std::string("\x1f\0\x02\0", 4);  // the 31st, two turns
  EXPECT_EQ(in.door.read("KELPO.DAT"), expected);
}

// A caller's name in code page 437 (the cent, pound and yen signs, which an
// 8-bit terminal takes for CSI, ST and OSC) with control bytes: the log is
// UTF-8 text that holds no byte from 0x80 to 0x9F and no control but its
// line ends, so that showing it drives no sysop's terminal.
TEST(DoorRemote, TheLogCannotDriveTheSysopsTerminal) {
  Install in;
  in.info(2, 1, 5000);
  in.remote(2, "Ma\x9b\x9c\x9d\x1b]2;x\a\b\f\x7f Quill");
  Session s(in.options("/N:2"));
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send("\r");
  EXPECT_TRUE(leave_after_gates(s));
  EXPECT_EQ(s.wait(), 0);
  const std::string log = in.host.read("KELPO2.LOG");
  ASSERT_NE(log.find("Program is exiting"), std::string::npos);
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto b = static_cast<unsigned char>(log[i]);
    if (b == '\n') continue;
    EXPECT_FALSE(b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) << "byte " << i;
  }
  EXPECT_NE(log.find("Ma\xc2\xa2\xc2\xa3\xc2\xa5\\x1B]2;x\\x07\\x08\\x0C\\x7F Quill"),
            std::string::npos)
      << log;
}
