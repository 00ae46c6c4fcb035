// Whole visits through the built programs: the stand-in host writes the node's
// files, starts the door from its menu entry, then applies the note the door
// left. The figures in the host's players file must end exactly as the rules
// of the school say. Outcomes are chosen through the clock (faketime).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include "common/text.h"
#include "tests/host/host_fixture.h"
#include "tests/support/tools.h"
#include "tools/host_visit.h"

namespace {

// The same name goes into the players file, the command line and the daily record, so one constant
// keeps the lookups and the byte comparisons in step.
constexpr const char* kUser = "Mara Quill";

// Gives the day's record for `user` with `turns` used, as the door writes it.
std::string daily_record(const std::string& user, int turns) {
  // The layout is 37 bytes of name, then two 16-bit little-endian numbers at offsets 37 and 39: 37
  // + 2 + 2 = 41. The tests compare the whole record byte for byte, so a change to the door's
  // format has to be made here too.
  uint8_t r[41] = {};
  put_field(r, 37, user);
  // The last byte of the name field is forced to zero, so a name that fills all 37 bytes still
  // ends inside its field.
  r[36] = 0;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Only the day of the month is kept, in local time: a record made on the 14th with one turn used
  // ends in the bytes 14, 0, 1, 0.
  put_le16(r + 37, static_cast<int16_t>(tm.tm_mday));
  put_le16(r + 39, static_cast<int16_t>(turns));
  return std::string(reinterpret_cast<char*>(r), sizeof r);
}

// GoogleTest finds PrintTo through the argument's namespace and otherwise dumps the raw bytes of a
// parameter. Writing `struct` in the parameter also declares the type here, which lets these lines
// stand before the definitions.
void PrintTo(const struct GateCase& c, std::ostream* os);
void PrintTo(const struct VisitCase& c, std::ostream* os);
void PrintTo(const struct LeaveCase& c, std::ostream* os);

// Title screen, one gate notice, exit screen: the figures stay as they were.
struct GateCase {
  const char* name;
  int level;
  // Signed, because one case starts the player below zero.
  int64_t bones;
  // When set, the test writes today's record with one turn used before the visit begins.
  bool turn_used_before;
  const char* notice;
};
void PrintTo(const GateCase& c, std::ostream* os) {
  *os << c.name;
}

class Gate : public testing::TestWithParam<GateCase> {};

// Each case differs only in the player's figures, the record on disk and the notice awaited; the
// keys are the same. The stats are compared as a whole, so a change to a figure that has nothing
// to do with the gate fails as well.
TEST_P(Gate, StopsThePlayerAndChangesNothing) {
  const GateCase& c = GetParam();
  HostDir h(1);
  const HostPlayer before = make_player(kUser, c.level, c.bones);
  h.add_player(before);
  // This has to be on disk before the session starts, since the door must find the turn already
  // used.
  if (c.turn_used_before) h.write("dogworld/kelpo/KELPO.DAT", daily_record(kUser, 1));
  Session s(h.visit(kUser, 0, true));
  ASSERT_TRUE(s.expect("PAW A KEY!")) << s.output();
  s.send(" ");
  ASSERT_TRUE(s.expect(c.notice)) << s.output();
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send(" ");
  ASSERT_TRUE(s.expect("Now returning to: "));
  ASSERT_TRUE(s.expect("The module ended with errorlevel 0")) << s.output();
  ASSERT_TRUE(s.expect("Notes applied: 0"));
  // Waiting for the host to end comes before the files are read, so the checks below see what the
  // finished visit left.
  EXPECT_EQ(s.wait(), 0);
  const HostPlayer after = h.player(kUser);
  EXPECT_EQ(after.stats, before.stats);
  EXPECT_FALSE(h.exists("dogworld/NOTE.7"));
  EXPECT_EQ(h.news_items(), 0);
  // The bones gates come before the turn is counted.
  EXPECT_EQ(h.read("dogworld/kelpo/KELPO.DAT"),
            c.turn_used_before ? daily_record(kUser, 1) : std::string());
}

// The fee is 500 bones a level, so level 3 needs 1500 and 1499 falls one short. Zero bones has a
// notice of its own, while a negative figure gets the notice for too few. NoTurnLeft has 5000
// bones, well above the fee, so that only the used turn can stop the player.
INSTANTIATE_TEST_SUITE_P(
    Gates, Gate,
    testing::Values(GateCase{"NoBones", 3, 0, false, "Go back and dig up some BONES!"},
                    GateCase{"FeeAboveBones", 3, 1499, false, "You do not have enough bones"},
                    GateCase{"NegativeBones", 1, -5, false, "You do not have enough bones"},
                    GateCase{"NoTurnLeft", 3, 5000, true, "Maximum turns for today!"}),
    [](const testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

// The player has level 3 and 5000 bones, enough for the fee, so it is the name that stops the
// visit. The host itself still ends with 0, because the door's error message comes with errorlevel
// 0.
TEST(HostVisit, UserNameOneStopsTheDoorBeforeTheKit) {
  HostDir h;
  h.add_player(make_player("1", 3, 5000));
  RunResult r = run_program(h.visit("1", 0, false));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("\n\rError!\n\r"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("errorlevel 0"), std::string::npos);
}

// The two causes have separate exit codes, 100 for the player and 101 for the menu. The player is
// added before the menu is emptied, so the second run has only the menu left to fail on.
TEST(HostVisit, UnknownPlayerOrMissingMenuIsTheHostsError) {
  HostDir h;
  EXPECT_EQ(run_program(h.visit("Nobody", 0, false)).exit_code, 100);
  h.add_player(make_player(kUser, 3, 5000));
  h.write("dogworld/3RDPARTY.MNU", "");
  EXPECT_EQ(run_program(h.visit(kUser, 0, false)).exit_code, 101);
}

// With no bones the player is turned away at the first notice, which keeps the visit short; the
// point is what the host wrote for the node beforehand. The three files are read only after the
// session has ended.
TEST(HostVisit, RemoteNodeGetsItsConfigurationAndDropFile) {
  HostDir h;
  h.add_player(make_player(kUser, 3, 0));
  // On the real clock: the 30 seconds of inactivity allowed stay 30 seconds.
  RunOptions o = h.visit(kUser, 2, false, std::nullopt, {"--inactivity", "30"});
  o.faketime.clear();
  Session s(o);
  ASSERT_TRUE(s.expect("PAW A KEY!")) << s.output() << s.errors();
  s.send(" ");
  ASSERT_TRUE(s.expect("Go back and dig up some BONES!"));
  ASSERT_TRUE(s.expect("PAW A KEY!"));
  s.send(" ");
  ASSERT_TRUE(s.expect("errorlevel 0")) << s.output();
  EXPECT_EQ(s.wait(), 0);
  const std::string cfg = h.read("dogworld/DOG2.CFG");
  EXPECT_NE(cfg.find("Node 2\r\n"), std::string::npos);
  EXPECT_NE(cfg.find("BBSDir " + h.host() + "NODE2/\r\n"), std::string::npos);
  EXPECT_NE(cfg.find("InactivityTimeout 30\r\n"), std::string::npos);
  const std::string drop = h.read("dogworld/NODE2/DOOR.SYS");
  // The comparison is anchored at the start of the file: `COM1:` with its line end is 7 bytes. The
  // name may stand on a later line, but the line ends on both sides make it a whole line.
  EXPECT_EQ(drop.substr(0, 7), "COM1:\r\n");
  EXPECT_NE(drop.find("\r\nMara Quill\r\n"), std::string::npos);
  const std::string info = h.read("dogworld/INFO.2");
  // Three lines of one digit and a two-byte line end make the 9 bytes compared; the second is the
  // player's level, 3.
  EXPECT_EQ(info.substr(0, 9), "7\r\n3\r\n0\r\n");
}

// A connected pair of loopback TCP sockets: the caller's end and the BBS's end.
bool loopback_pair(int& caller, int& bbs) {
  // The address keeps port 0, so the system picks a free port and parallel runs do not collide.
  // getsockname then writes the chosen port back into `a`, which connect uses below.
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(ls);
    return false;
  }
  // The caller's end is closed on exec, so no child process holds a copy of it. The accepted end
  // has no such flag, because the host has to inherit it.
  caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // One thread can do both halves: the kernel completes the connection from the listen queue, so
  // connect returns before accept is called.
  if (connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  bbs = accept(ls, nullptr, nullptr);
  close(ls);
  return bbs >= 0;
}

// Reads the caller's end until `text` has arrived (answering nothing).
bool socket_expect(int fd, std::string& seen, std::size_t& mark, const std::string& text,
                   int timeout_ms = 10000) {
  // Each round counts as 50 ms even if data comes sooner, so the default allows 200 rounds and at
  // most about ten seconds of waiting.
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    // The search starts at `mark`, just behind the last match. That is how the second `PAW A KEY!`
    // of a visit is told from the first, and why the caller must pass the same `seen` and `mark`
    // each time.
    std::size_t at = seen.find(text, mark);
    if (at != std::string::npos) {
      mark = at + text.size();
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      // End of file or a read error ends the wait at once, without using up the timeout.
      if (n <= 0) return seen.find(text, mark) != std::string::npos;
      seen.append(buf, static_cast<std::size_t>(n));
    }
  }
  return false;
}

// The socket's number is passed on the command line and the descriptor itself is inherited, so
// `--socket` and `keep_fds` must name the same one. The caller's side is then played by hand over
// the other end of the pair.
TEST(HostVisit, RemotePlayOnALoopbackTelnetSocket) {
  HostDir h;
  h.add_player(make_player(kUser, 3, 0));
  int caller = -1, bbs = -1;
  ASSERT_TRUE(loopback_pair(caller, bbs));
  RunOptions o = h.visit(kUser, 3, false, std::nullopt,
                         {"--drop", "DOOR32.SYS", "--socket", std::to_string(bbs)});
  o.keep_fds = {bbs};
  Session s(o);
  // The child has its own copy by now. If this one stayed open, the caller's end would not see the
  // connection close when the visit is over.
  close(bbs);
  std::string seen;
  std::size_t mark = 0;
  // If the first screen does not come, the input is closed and the host waited for, so that the
  // failure message can give the exit code and all the output.
  if (!socket_expect(caller, seen, mark, "PAW A KEY!")) {
    s.close_input();
    const int code = s.wait();
    close(caller);
    FAIL() << "the door did not play on the DOOR32.SYS socket (exit code " << code
           << "): " << s.output() << s.errors();
  }
  const std::string reply = "x";
  ASSERT_EQ(write(caller, reply.data(), 1), 1);
  ASSERT_TRUE(socket_expect(caller, seen, mark, "Go back and dig up some BONES!"));
  ASSERT_TRUE(socket_expect(caller, seen, mark, "PAW A KEY!"));
  ASSERT_EQ(write(caller, reply.data(), 1), 1);
  ASSERT_TRUE(socket_expect(caller, seen, mark, "Now returning to: "));
  // The host's own screens reach its standard output, here the pipe.
  EXPECT_EQ(s.wait(), 0);
  EXPECT_NE(s.output().find("errorlevel 0"), std::string::npos);
  const std::string drop = h.read("dogworld/NODE3/DOOR32.SYS");
  // The length compared depends on the digits of the descriptor: for 7 it is 3 + 1 + 2 = 6 bytes,
  // `2`, `7` and their line ends.
  EXPECT_EQ(drop.substr(0, 3 + std::to_string(bbs).size() + 2),
            "2\r\n" + std::to_string(bbs) + "\r\n");
  close(caller);
}

// ---- Whole visits that take the test.

struct VisitCase {
  const char* name;
  // Picks the draws the case needs; find_epoch looks for a clock time that gives them.
  bool (*want)(const VisitDraws&);
  bool right;  // type the right answer
  int level;
  int64_t bank;
  // The figures the host must hold afterwards.
  void (*expect)(const VisitDraws&, const HostPlayer& before, HostPlayer& after);
};
void PrintTo(const VisitCase& c, std::ostream* os) {
  *os << c.name;
}

// Sets the bones from the figure before the visit instead of subtracting from the current one, so
// it overwrites any earlier change to the bones in `p`. At level 3, 5000 becomes 5000 - 1500 =
// 3500.
void fee_taken(HostPlayer& p, const HostPlayer& before) {
  p.stats[stat_bones] = before.stats[stat_bones] - 500 * before.level;
}

// In each `expect`, the last argument starts as a copy of the player before the visit, so a
// function names only what changes and an empty body means that nothing may. Right answers cover
// reward kinds 1 to 5, with kind 4 split by whether `extra` is 1.
const VisitCase kVisits[] = {
    {"MaxHitPoint", [](const VisitDraws& d) { return d.reward_kind == 1; }, true, 3, 1000,
     [](const VisitDraws&, const HostPlayer& b, HostPlayer& a) {
       a.stats[stat_max_hit_points] += 1;
       fee_taken(a, b);
     }},
    {"AgilityPoint", [](const VisitDraws& d) { return d.reward_kind == 2; }, true, 3, 1000,
     [](const VisitDraws&, const HostPlayer& b, HostPlayer& a) {
       a.stats[stat_agility] += 1;
       fee_taken(a, b);
     }},
    {"FewerFleas", [](const VisitDraws& d) { return d.reward_kind == 3; }, true, 3, 1000,
     [](const VisitDraws& d, const HostPlayer& b, HostPlayer& a) {
       // A player cannot lose more fleas than he has: with 4 fleas, level 3 and an extra of 2, the
       // smaller of 4 and 5 is taken and none are left.
       a.stats[stat_fleas] -= std::min<int64_t>(b.stats[stat_fleas], b.level + d.extra);
       fee_taken(a, b);
     }},
    // The bones reward at level 3 and the bones correction for the fee cancel out.
    {"BonesCancelTheFee", [](const VisitDraws& d) { return d.reward_kind == 4 && d.extra != 1; },
     true, 3, 1000, [](const VisitDraws&, const HostPlayer&, HostPlayer&) {}},
    // The jackpot's note carries no bones correction, so the host keeps the fee.
    {"Jackpot", [](const VisitDraws& d) { return d.reward_kind == 4 && d.extra == 1; }, true, 3,
     1000,
     [](const VisitDraws&, const HostPlayer&, HostPlayer& a) {
       // At level 3 this is 1725 - 1 = 1724, so a bank of 1000 ends at 2724. The full jackpot at
       // level 1 is 574, which would take 1999999800 to 2000000374; the next case therefore
       // expects exactly 2000000000.
       a.stats[stat_bank] += 575 * 3 - 1;
     }},
    {"JackpotUpToTheCap", [](const VisitDraws& d) { return d.reward_kind == 4 && d.extra == 1; },
     true, 1, 1999999800,
     [](const VisitDraws&, const HostPlayer&, HostPlayer& a) { a.stats[stat_bank] = 2000000000; }},
    {"AlleyFight", [](const VisitDraws& d) { return d.reward_kind == 5; }, true, 3, 1000,
     [](const VisitDraws&, const HostPlayer& b, HostPlayer& a) {
       a.stats[stat_alley_fights] += 1;
       fee_taken(a, b);
     }},
    {"WrongAnswerBringsFleas", [](const VisitDraws&) { return true; }, false, 3, 1000,
     [](const VisitDraws& d, const HostPlayer& b, HostPlayer& a) {
       // A wrong answer costs the fee as well: at level 3 with an extra of 2 the player gains 6
       // fleas and pays 1500 bones.
       a.stats[stat_fleas] += static_cast<int16_t>(b.level * d.extra);
       fee_taken(a, b);
     }},
};

// Plays from the title screen to the front room; false (and the test skipped)
// when this build's door has no school yet.
bool reach_front_room(Session& s) {
  // The texts leave out the first letter of a choice, which is the key that takes it: T here, P
  // for the fee. Leave asserts on the result, so there a false fails the test.
  if (!s.expect("PAW A KEY!")) return false;
  s.send(" ");
  return s.expect("ake the TEST!");
}

class Visit : public testing::TestWithParam<VisitCase> {};

// The outcome is fixed in advance: a clock time with the wanted draws is found, the same draws are
// worked out here from its seed, and the door is run at that time. The expected figures are then
// computed from those draws, not read off the screen.
TEST_P(Visit, EndsWithThePlayersFiguresAsTheRulesSay) {
  ASSERT_TRUE(installed(kFaketimeTool));
  const VisitCase& c = GetParam();
  const std::optional<int64_t> epoch = find_epoch(c.want);
  ASSERT_TRUE(epoch);
  // The seed is the low 16 bits of the clock time, so 65541 gives seed 5. The mask must match the
  // way the door seeds itself, or the predicted question and reward would be different ones.
  const VisitDraws d = draws_for_seed(static_cast<uint16_t>(*epoch & 0xFFFF));
  HostDir h;
  h.write_bone_bank();
  const HostPlayer before = make_player(kUser, c.level, 5000, 6, c.bank);
  h.add_player(before);
  std::string why;
  std::unique_ptr<Session> run =
      start_at_question([&] { return h.visit(kUser, 0, true, epoch); }, "T", "P", d.question, why);
  ASSERT_TRUE(run) << why;
  Session& s = *run;
  s.send(c.right ? "one\r" : "ish\r");
  ASSERT_TRUE(s.expect("PAW A KEY!")) << s.output();
  s.send(" ");
  ASSERT_TRUE(s.expect("Now returning to: "));
  ASSERT_TRUE(s.expect("The module ended with errorlevel 0")) << s.output();
  ASSERT_TRUE(s.expect("Notes applied: 1")) << s.output();
  EXPECT_EQ(s.wait(), 0);
  // All figures are compared with a changed copy of the old ones, so an unwanted change to an
  // untouched figure is caught too, and the message names it.
  HostPlayer want = before;
  c.expect(d, before, want);
  const HostPlayer after = h.player(kUser);
  for (int i = 0; i < stat_count; ++i) {
    EXPECT_EQ(after.stats[i], want.stats[i]) << host_stat_names[i];
  }
  EXPECT_EQ(h.read("dogworld/NOTE.7"), "");  // applied and removed
  EXPECT_EQ(h.news_items(), 1);
  // One record of 41 bytes: the visit has counted its turn for this player and added no other
  // record.
  EXPECT_EQ(h.read("dogworld/kelpo/KELPO.DAT").size(), 41u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Visit, testing::ValuesIn(kVisits),
                         [](const testing::TestParamInfo<VisitCase>& i) {
                           return std::string(i.param.name);
                         });

struct LeaveCase {
  const char* name;
  // The first key is for the front room; any that follow are sent only once the fee is asked for.
  // `TQ` goes in to the test and leaves before paying, while `R` and `q` leave straight away.
  const char* keys;  // after the front room
};
void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class Leave : public testing::TestWithParam<LeaveCase> {};

// Leaving costs no bones and makes no note, yet the record must show one turn used, even when the
// player never gets past the front room.
TEST_P(Leave, UsesTheTurnAndChangesNothing) {
  HostDir h(1);
  const HostPlayer before = make_player(kUser, 3, 5000);
  h.add_player(before);
  Session s(h.visit(kUser, 0, true));
  ASSERT_TRUE(reach_front_room(s)) << s.output();
  const std::string keys = GetParam().keys;
  s.send(keys.substr(0, 1));
  if (keys.size() > 1) {
    ASSERT_TRUE(s.expect("ay the fee"));
    s.send(keys.substr(1));
  }
  ASSERT_TRUE(s.expect("Now returning to: ")) << s.output();
  ASSERT_TRUE(s.expect("Notes applied: 0"));
  EXPECT_EQ(s.wait(), 0);
  EXPECT_EQ(h.player(kUser).stats, before.stats);
  EXPECT_EQ(h.read("dogworld/kelpo/KELPO.DAT"), daily_record(kUser, 1));
  EXPECT_FALSE(h.exists("dogworld/NOTE.7"));
}

INSTANTIATE_TEST_SUITE_P(Rooms, Leave,
                         testing::Values(LeaveCase{"FrontRoomR", "R"}, LeaveCase{"FrontRoomQ", "q"},
                                         LeaveCase{"TestingRoomQ", "TQ"}),
                         [](const testing::TestParamInfo<LeaveCase>& i) {
                           return std::string(i.param.name);
                         });

// The same rules must hold on a remote node. At level 2 the fee is 1000, so 5000 bones end at
// 4000, and draw kind 2 adds one agility point. The answer is typed in capitals here and must
// still count as right.
TEST(HostVisit, RemoteVisitOnNodeThreeTakesTheSameHolds) {
  ASSERT_TRUE(installed(kFaketimeTool));
  const std::optional<int64_t> epoch =
      find_epoch([](const VisitDraws& d) { return d.reward_kind == 2; });
  ASSERT_TRUE(epoch);
  HostDir h;
  h.write_bone_bank();
  const HostPlayer before = make_player(kUser, 2, 5000);
  h.add_player(before);
  std::string why;
  // Enter takes the test, and Enter pays the fee.
  std::unique_ptr<Session> run =
      start_at_question([&] { return h.visit(kUser, 3, false, epoch); }, "\r", "\r",
                        draws_for_seed(static_cast<uint16_t>(*epoch & 0xFFFF)).question, why);
  ASSERT_TRUE(run) << why;
  Session& s = *run;
  s.send("ONE\r");
  ASSERT_TRUE(s.expect("PAW A KEY!")) << s.output();
  s.send(" ");
  ASSERT_TRUE(s.expect("Notes applied: 1")) << s.output();
  EXPECT_EQ(s.wait(), 0);
  const HostPlayer after = h.player(kUser);
  EXPECT_EQ(after.stats[stat_agility], before.stats[stat_agility] + 1);
  EXPECT_EQ(after.stats[stat_bones], before.stats[stat_bones] - 1000);
}

}  // namespace

namespace {

// The loopback listener for one caller on `nodes`, with the stand-in host
// behind it; `more` adds its own arguments.
RunOptions listener_options(const HostDir& h, const std::string& nodes,
                            std::vector<std::string> more = {}) {
  RunOptions lo;
  // Port 0 lets the system choose, so the real port has to be read from the listener's output.
  // With one connection allowed the listener ends after its caller, which is what lets the tests
  // wait for its exit code.
  lo.argv = {STANDIN_LISTENER,
             "--host",
             h.host(),
             "--user",
             kUser,
             "--port",
             "0",
             "--nodes",
             nodes,
             "--max-connections",
             "1",
             "--seconds",
             "60",
             "--standin",
             STANDIN_HOST};
  lo.argv.insert(lo.argv.end(), more.begin(), more.end());
  return lo;
}

// The port the listener says it took, once it says so ("" if it does not).
std::string listener_port(Session& listener) {
  // Waiting for the line end as well makes sure that all digits of the port have arrived before
  // they are cut out.
  if (!listener.expect("listening on 127.0.0.1:") || !listener.expect("\n")) return "";
  const std::string& out = listener.output();
  const std::size_t at = out.find("127.0.0.1:") + 10;
  return out.substr(at, out.find('\n', at) - at);
}

// A real telnet client on a pty against the loopback listener, for a whole
// visit with a right answer.
TEST(HostVisit, TelnetClientThroughTheListener) {
  ASSERT_TRUE(installed(kTelnetTool));
  ASSERT_TRUE(installed(kFaketimeTool));
  const std::optional<int64_t> epoch =
      find_epoch([](const VisitDraws& d) { return d.reward_kind == 5; });
  ASSERT_TRUE(epoch);
  HostDir h;
  h.write_bone_bank();
  const HostPlayer before = make_player(kUser, 2, 5000);
  h.add_player(before);
  // The listener starts the host here, so the clock cannot be set through visit(); the door is put
  // under faketime in the host directory before the listener runs.
  h.door_under_faketime(*epoch);
  RunOptions lo = listener_options(h, "4-5");
  lo.env = faketime_env();
  Session listener(lo);
  const std::string port = listener_port(listener);
  ASSERT_FALSE(port.empty()) << listener.output();
  RunOptions to;
  to.argv = {kTelnetTool, "127.0.0.1", port};
  to.pty = true;
  Session t(to);
  if (!t.expect("PAW A KEY!", 8000)) {
    // The client is told to quit and both programs are given time to end before the failure is
    // reported.
    t.send("\x1d");  // the escape character, then quit
    t.send("quit\r");
    t.wait(3000);
    listener.wait(3000);
    FAIL() << "the door did not play on the DOOR32.SYS socket: " << t.output();
  }
  t.send(" ");
  if (!t.expect("ake the TEST!", 5000)) {
    // A client left in line mode sends keys only with Enter.
    t.send("\r");
    const bool line_mode = t.expect("ake the TEST!", 5000);
    t.send("\x1d");
    t.send("quit\r");
    t.wait(3000);
    listener.wait(3000);
    FAIL() << (line_mode ? "the telnet client was left in line mode: " : "no front room: ")
           << t.output();
  }
  t.send("t");
  ASSERT_TRUE(t.expect("ay the fee"));
  t.send("p");
  ASSERT_TRUE(t.expect("Answer: "));
  ASSERT_TRUE(t.expect("Answer: "));
  t.send("one\r");
  ASSERT_TRUE(t.expect("alley fight")) << t.output();
  ASSERT_TRUE(t.expect("PAW A KEY!"));
  t.send(" ");
  ASSERT_TRUE(t.expect("Now returning to"));
  // The host's own screens come to the caller in colour.
  ASSERT_TRUE(t.expect("Notes applied: \x1b[0;1;37;40m1")) << t.output();
  ASSERT_TRUE(t.expect("Today's news"));
  t.wait(10000);
  // The listener's exit is awaited before the player is read, because the figures are final only
  // when the host behind it has applied the note.
  EXPECT_EQ(listener.wait(10000), 0);
  const HostPlayer after = h.player(kUser);
  EXPECT_EQ(after.stats[stat_alley_fights], before.stats[stat_alley_fights] + 1);
  EXPECT_EQ(after.stats[stat_bones], before.stats[stat_bones] - 1000);
}

}  // namespace

#ifdef KELPOCFG_EXE
namespace {

// A fresh host directory set up the sysop's way: KELPOCFG configures the door
// and installs its menu entry; the stand-in host then starts the door from
// exactly that entry for a whole visit.
TEST(HostVisit, KelpocfgConfiguresAndInstallsThenTheHostPlays) {
  ASSERT_TRUE(installed(kFaketimeTool));
  TempDir d;
  const std::string prog = d.path() + "kelpo/", host = d.path() + "dogworld/";
  d.write("dogworld/DOG.EXE", "");
  // The symlinks below need this directory to exist, and writing a file into it creates it.
  d.write("kelpo/.keep", "");
  // The programs are linked into the fresh directory, so the paths they are started by, and the
  // menu entry checked below, name that directory and not the build's.
  ASSERT_EQ(symlink(KELPO_EXE, (prog + "KELPO.EXE").c_str()), 0);
  ASSERT_EQ(symlink(KELPOCFG_EXE, (prog + "KELPOCFG.EXE").c_str()), 0);
  RunOptions cfg;
  cfg.argv = {prog + "KELPOCFG.EXE"};
  cfg.env = {"KELPOCFG_NO_PAUSE=1"};
  // Offline: yes; Configure: host directory, no defaults, 2 turns, news yes;
  // Install: create the menu file, announce it; Quit.
  const RunResult r = run_program(cfg, "yc" + host + "\rn2\ryiyyq");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The answers come back as three lines: the host directory, 2 turns, and 1 for the news.
  EXPECT_EQ(d.read("kelpo/KELPO.CFG"), host + "\r\n2\r\n1\r\n");
  EXPECT_EQ(d.read("dogworld/3RDPARTY.MNU"), prog + "KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");

  // All 25 questions have the same answer, so the typed answer is right whichever question the
  // seed draws.
  std::string q, a;
  for (int i = 1; i <= 25; ++i) {
    q += "What does a dog bury, number " + std::to_string(i) + "\r\n";
    a += "Bone\r\n";
  }
  d.write("kelpo/QUESTION.DAT", q);
  d.write("kelpo/ANSWER.DAT", a);
  const HostPlayer before = make_player(kUser, 3, 5000);
  ASSERT_TRUE(save_players(players_path(host), {before}));
  const std::optional<int64_t> epoch =
      find_epoch([](const VisitDraws& v) { return v.reward_kind == 1; });
  ASSERT_TRUE(epoch);
  // The installed entry, with faketime put in front of the door.
  d.write("dogworld/3RDPARTY.MNU", faketime_script(prog, *epoch) + " " + prog +
                                       "KELPO.EXE /N:*\r\n`9Rustwag's Barkademy\r\n");
  RunOptions o;
  o.argv = {STANDIN_HOST, "visit", "--host", host, "--user", kUser, "--node", "0", "--plain"};
  o.pty = true;
  o.env = faketime_env();
  std::string why;
  std::unique_ptr<Session> run =
      start_at_question([&] { return o; }, "T", "P",
                        draws_for_seed(static_cast<uint16_t>(*epoch & 0xFFFF)).question, why);
  ASSERT_TRUE(run) << why;
  Session& s = *run;
  // The answer file holds `Bone`, but the test types only what follows its first letter.
  s.send("one\r");
  ASSERT_TRUE(s.expect("PAW A KEY!")) << s.output();
  s.send(" ");
  ASSERT_TRUE(s.expect("Notes applied: 1")) << s.output();
  ASSERT_TRUE(s.expect("NEWS FLASH: Rustwag's Barkademy is now ONLINE!"));
  ASSERT_TRUE(s.expect("Biscuit gained 1 max hit point"));
  EXPECT_EQ(s.wait(), 0);
  const std::vector<HostPlayer> after = load_players(players_path(host));
  // The file held one player before the visit and must still hold just one, which also makes the
  // use of after[0] valid.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].stats[stat_max_hit_points], before.stats[stat_max_hit_points] + 1);
  // Level 3 pays 3 * 500 = 1500 bones, leaving 3500 of the 5000.
  EXPECT_EQ(after[0].stats[stat_bones], before.stats[stat_bones] - 1500);
}

}  // namespace
#endif

namespace {

// The listener's --utf8 reaches the door through DOG<node>.CFG: the caller's
// frames come in UTF-8 without any question to the terminal.
TEST(HostVisit, TheListenerPassesTheCharacterSetThrough) {
  HostDir h;
  h.add_player(make_player(kUser, 3, 0));
  // The range `4-4` leaves the listener a single node, so the configuration to check at the end is
  // known to be DOG4.CFG.
  Session listener(listener_options(h, "4-4", {"--utf8", "yes"}));
  const std::string port_text = listener_port(listener);
  ASSERT_FALSE(port_text.empty()) << listener.output();
  const int port = std::atoi(port_text.c_str());
  const int c = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string got;
  auto expect = [&](std::string_view text) {
    // At most 200 rounds of 50 ms, about ten seconds in silence. A round without data goes on to
    // the next, while a closed connection ends the loop, after which the text received so far
    // still decides.
    for (int i = 0; i < 200 && got.find(text) == std::string::npos; ++i) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got.find(text) != std::string::npos;
  };
  ASSERT_TRUE(expect("PAW A KEY!")) << got;
  ASSERT_EQ(write(c, " ", 1), 1);
  ASSERT_TRUE(expect("BONES!")) << got;
  EXPECT_NE(got.find("\xE2\x95\x94"), std::string::npos);  // the notice's frame in UTF-8
  EXPECT_EQ(got.find("\xEF\xBD\xA1"), std::string::npos);  // forced: no UTF-8 probe
  ASSERT_TRUE(expect("PAW A KEY!"));
  ASSERT_EQ(write(c, " ", 1), 1);
  // This text is not expected to come; the call reads on until the other side closes or the rounds
  // run out. The host can so finish its last screens before the socket is closed, and the result
  // is left unused.
  expect("\x01never");
  close(c);
  EXPECT_EQ(listener.wait(10000), 0);
  // The line ends on both sides make this match a whole line of the file.
  EXPECT_NE(h.read("dogworld/DOG4.CFG").find("\r\nUTF8 Yes\r\n"), std::string::npos);
}

}  // namespace
