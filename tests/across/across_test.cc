// The settings file as the setup utility writes it and the door reads it:
// the same host directory, turns per day and news flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

struct Programs {
  TempDir prog, host;
  Programs() {
    EXPECT_EQ(symlink(KELPO_EXE, prog.file("KELPO.EXE").c_str()), 0);
    EXPECT_EQ(symlink(KELPOCFG_EXE, prog.file("KELPOCFG.EXE").c_str()), 0);
    host.write("DOG.EXE", "MZ");
  }
  RunResult configure(const std::string& keys) const {
    RunOptions o;
    o.argv = {prog.file("KELPOCFG.EXE")};
    o.cwd = prog.path();
    o.env.push_back("KELPOCFG_NO_PAUSE=1");
    return run_program(o, keys);
  }
  // One local visit that leaves at the first chance, on the fast clock (the
  // exit pause in a tenth of a second); true when it was let in.
  bool visit() const {
    RunOptions o;
    o.argv = {prog.file("KELPO.EXE"), "/N:0"};
    o.cwd = host.path();
    o.faketime = kFastClock;
    Session s(o);
    if (!s.expect("PAW A KEY!")) return false;
    s.send("x");
    int which = s.expect_any({"School is open!", "Maximum turns", "Now returning to: "});
    if (which == 0) s.send("r");
    if (which == 1) s.send("x");
    s.expect("Now returning to: ");
    EXPECT_EQ(s.wait(), 0);
    return which != 1;
  }
};

}  // namespace

TEST(Across, DoorReadsWhatTheUtilityWrote) {
  Programs p;
  // Offline: yes; Configure; the host directory typed without its separator;
  // not the defaults; three turns; no news; quit.
  std::string dir = p.host.path();
  dir.pop_back();
  RunResult r = p.configure("yc" + dir + "\rn3\rnq");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(p.prog.read("KELPO.CFG"), p.host.path() + "\r\n3\r\n0\r\n");

  std::string info = "1\r\n1\r\n0\r\nRex\r\nDemo User\r\n0\r\n5000\r\n0\r\n";
  p.host.write("INFO.0", info);
  // The door finds the host directory (the bones let the player in), and
  // lets the player in exactly three times.
  EXPECT_TRUE(p.visit());
  EXPECT_TRUE(p.visit());
  EXPECT_TRUE(p.visit());
  EXPECT_FALSE(p.visit());
  EXPECT_FALSE(p.host.exists("DOG.NWS"));
}

TEST(Across, DefaultsGiveOneTurnAndNews) {
  Programs p;
  RunResult r = p.configure("yc" + p.host.path() + "\ryq");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(p.prog.read("KELPO.CFG"), p.host.path() + "\r\n1\r\n1\r\n");
  p.host.write("INFO.0", "1\r\n1\r\n0\r\nRex\r\nDemo User\r\n0\r\n5000\r\n0\r\n");
  EXPECT_TRUE(p.visit());
  EXPECT_FALSE(p.visit());
}
