// Tests of the whole-file replace: what lands, what is kept, and that every
// failure leaves the old file whole with no temporary file behind.
#include "platform/atomic_replace.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/file_calls.h"
#include "platform/shared_open.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_dir.h"

TEST(AtomicReplace, TakesTheOldFilesPlaceAndLeavesNothingBeside) {
  TempDir d;
  d.write("F", "old contents");
  EXPECT_TRUE(replace_file(d.file("F"), "new\r\n").ok());
  EXPECT_EQ(d.read("F"), "new\r\n");
  ReplaceOptions o;
  const std::string fixed = d.file("F.$$$");
  o.temp_path = fixed;
  d.write("F.$$$", "a left-over");
  EXPECT_TRUE(replace_file(d.file("F"), "newer", o).ok());
  EXPECT_EQ(d.read("F"), "newer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
  // Nothing of a replace that is dropped unfinished stays, and the file is whole.
  {
    FileReplace r;
    ASSERT_TRUE(begin_replace(r, d.file("F")).ok());
    replace_write(r, "half");
  }
  EXPECT_EQ(d.read("F"), "newer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
}

// The left-over's removal, the old file's facts and the mode go through the
// file seam: the sweep fails each of them once, and whatever fails the file is
// the old one or the new one, whole, and a reported success is the new one.
// A file the sysop made read-only (a BBS's menu file) is replaced as POSIX
// replaces one, where the rename asks nothing of the old file's mode: it gets
// the new bytes and stays read-only. A move that fails leaves the old file
// whole, still read-only, with nothing beside it.
TEST(AtomicReplace, AReadOnlyFileGetsTheNewBytesAndStaysReadOnly) {
  namespace fs = std::filesystem;
  TempDir d;
  d.write("F", "old");
  const auto read_only = [&] {
    FileInfo info;
    return file_calls().stat(d.file("F").c_str(), info) == 0 && info.read_only;
  };
  const auto entries = [&] { return std::distance(fs::directory_iterator(d.path()), {}); };
  fs::permissions(d.file("F"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_TRUE(read_only());
  {
    FaultyFiles failing;
    failing.fail(FileOp::rename, 1, EACCES);
    ScopedFileCalls use(failing);
    const ReplaceResult r = replace_file(d.file("F"), "new");
    EXPECT_EQ(r.status, ReplaceStatus::rename);
    EXPECT_EQ(r.failure.error, EACCES);
  }
  EXPECT_EQ(d.read("F"), "old");
  EXPECT_TRUE(read_only());
  EXPECT_EQ(entries(), 1);
  EXPECT_TRUE(replace_file(d.file("F"), "new").ok());
  EXPECT_EQ(d.read("F"), "new");
  EXPECT_TRUE(read_only());
  EXPECT_EQ(entries(), 1);
  fs::permissions(d.file("F"), fs::perms::owner_write, fs::perm_options::add);  // for the clean-up
}

TEST(AtomicReplace, TheFaultSweepReachesTheRemovalAndTheStat) {
  TempDir d;
  ReplaceOptions o;
  const std::string fixed = d.file("F.$$$");
  o.temp_path = fixed;
  auto setup = [&] {
    d.write("F", "old");
    d.write("F.$$$", "left over");
  };
  FaultyFiles counting;
  setup();
  {
    ScopedFileCalls use(counting);
    EXPECT_TRUE(replace_file(d.file("F"), "new contents", o).ok());
  }
  EXPECT_GT(counting.count(FileOp::unlink), 0);
  EXPECT_GT(counting.count(FileOp::stat), 0);
  sweep_file_faults(
      setup, [&] { return replace_file(d.file("F"), "new contents", o).ok(); },
      [&](bool reported) {
        const std::string now = d.read("F");
        if (reported) {
          EXPECT_EQ(now, "new contents");
        }
        EXPECT_TRUE(now == "old" || now == "new contents") << now;
      });
}

// A failed replace as the log tells it: the step and the system's reason.
TEST(AtomicReplace, AFailureIsOneLogLine) {
  TempDir d;
  const std::string path = d.file("no such folder/F");
  const ReplaceResult r = replace_file(path, "x");
  EXPECT_EQ(r.status, ReplaceStatus::no_temp);
  EXPECT_EQ(r.failure.kind, FailureKind::missing);
  EXPECT_EQ(failure_line(r.failure),
            path + ": making the temporary file beside it: " + std::strerror(ENOENT));
  EXPECT_FALSE(ReplaceResult{}.failure.failed());
}

// A temporary file of a fixed name that another run holds is that run's own
// while it lives: it is waited for (here on a fake clock, which runs the wait
// at once) and never removed, and the replace fails at the end of the wait,
// leaving both files as they were.
TEST(AtomicReplace, AnotherRunsTemporaryFileIsWaitedForAndKept) {
  TempDir d;
  d.write("F", "old");
  ReplaceOptions o;
  const std::string fixed = d.file("F.$$$");
  o.temp_path = fixed;
  FileReplace other;
  ASSERT_TRUE(begin_replace(other, d.file("F"), o).ok());
  ASSERT_TRUE(replace_write(other, "the other run's").ok());
  // Each pause of the retry (where there is no kernel's wait, as on Windows)
  // is 10 ms of this clock: 2,000 attempts, not 20,000.
  struct CoarseClock : FakeClock {
    void sleep_ms(int ms) override { FakeClock::sleep_ms(ms * 10); }
  } clock;
  {
    ScopedClock use(clock);
    const ReplaceResult r = replace_file(d.file("F"), "new", o);
    EXPECT_EQ(r.status, ReplaceStatus::no_temp);
    EXPECT_EQ(r.failure.error, EAGAIN);
  }
  EXPECT_GE(clock.now_ms - FakeClock{}.now_ms, lock_wait_ms);
  EXPECT_EQ(d.read("F"), "old");
  EXPECT_EQ(d.read("F.$$$"), "the other run's");
  // Once the other run is done, the name is free again.
  ASSERT_TRUE(finish_replace(other).ok());
  EXPECT_EQ(d.read("F"), "the other run's");
  EXPECT_TRUE(replace_file(d.file("F"), "new", o).ok());
  EXPECT_EQ(d.read("F"), "new");
}

#ifndef _WIN32  // permission bits, the umask and symbolic links: POSIX only
namespace {

std::size_t entries(const TempDir& d) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(d.path()), {}));
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(AtomicReplace, ReplacesKeepingTheModeAndLeavesNothingBeside) {
  TempDir d;
  d.write("F", "old");
  chmod(d.file("F").c_str(), 0640);
  const std::string fixed = d.file("F.$$$");
  for (std::string_view temp : {std::string_view(), std::string_view(fixed)}) {
    SCOPED_TRACE(temp.empty() ? "fresh name" : "fixed name");
    ReplaceOptions o;
    o.temp_path = temp;
    ReplaceResult r = replace_file(d.file("F"), "new\r\n", o);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.failure.failed());
    EXPECT_EQ(d.read("F"), "new\r\n");
    EXPECT_EQ(mode_of(d.file("F")), 0640u);
    EXPECT_EQ(entries(d), 1u);
  }
}

// Root replacing a file of another user's (the BBS user's KELPO.CFG or
// 3RDPARTY.MNU, KELPOCFG run as root) keeps that owner and group, as it keeps
// the mode, so that the doors run as that user can still hold the file.
TEST(AtomicReplace, RootKeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir d;
  d.write("F", "old");
  ASSERT_EQ(chown(d.file("F").c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod(d.file("F").c_str(), 0640), 0);
  for (const char* temp : {"", "F.$$$"}) {
    SCOPED_TRACE(*temp ? "fixed name" : "fresh name");
    ReplaceOptions o;
    const std::string fixed = *temp ? d.file(temp) : "";
    o.temp_path = fixed;
    ASSERT_TRUE(replace_file(d.file("F"), "new", o).ok());
    struct stat st {};
    ASSERT_EQ(::stat(d.file("F").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(d.read("F"), "new");
  }
}

TEST(AtomicReplace, ANewFileTakesTheGivenModeUnderTheUmask) {
  TempDir d;
  const mode_t old_mask = umask(022);
  ReplaceOptions o;
  o.new_file_mode = 0660;
  EXPECT_TRUE(replace_file(d.file("NEW"), "x", o).ok());
  umask(old_mask);
  EXPECT_EQ(d.read("NEW"), "x");
  EXPECT_EQ(mode_of(d.file("NEW")), 0640u);
}

TEST(AtomicReplace, ALeftOverTemporaryFileOrLinkIsNeverWrittenThrough) {
  TempDir d;
  d.write("F", "old");
  d.write("decoy", "decoy");
  ASSERT_EQ(symlink(d.file("decoy").c_str(), d.file("F.tmp").c_str()), 0);
  ReplaceOptions o;
  const std::string temp = d.file("F.tmp");
  o.temp_path = temp;
  EXPECT_TRUE(replace_file(d.file("F"), "new", o).ok());
  EXPECT_EQ(d.read("F"), "new");
  EXPECT_EQ(d.read("decoy"), "decoy");
  EXPECT_FALSE(d.exists("F.tmp"));
}

TEST(AtomicReplace, EachFailureNamesItsStepAndLeavesTheFileWhole) {
  struct Case {
    const char* name;
    void (*arrange)(const TempDir& d);
    ReplaceStatus status;
    int error;
  } cases[] = {
      {"temporary name taken by a directory",
       [](const TempDir& d) { std::filesystem::create_directory(d.file("F.tmp")); },
       ReplaceStatus::no_temp, EEXIST},
      {"disk full", [](const TempDir&) { set_disk_full_after(2); }, ReplaceStatus::write, ENOSPC},
      {"file is a directory",
       [](const TempDir& d) {
         std::filesystem::remove(d.file("F"));
         std::filesystem::create_directory(d.file("F"));
         d.write("F/inside", "kept");
       },
       ReplaceStatus::rename, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    d.write("F", "old");
    c.arrange(d);
    const std::size_t before = entries(d);
    ReplaceOptions o;
    const std::string temp = d.file("F.tmp");
    o.temp_path = temp;
    ReplaceResult r = replace_file(d.file("F"), "new contents", o);
    set_disk_full_after(-1);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.failure.error, c.error);
    EXPECT_EQ(entries(d), before);
    if (c.status != ReplaceStatus::rename) {
      EXPECT_EQ(d.read("F"), "old");
    }
  }
}

TEST(AtomicReplace, AReplaceDroppedUnfinishedTakesItsTemporaryFileAway) {
  TempDir d;
  d.write("F", "old");
  {
    FileReplace r;
    ASSERT_TRUE(begin_replace(r, d.file("F")).ok());
    ASSERT_TRUE(replace_write(r, "half").ok());
    EXPECT_EQ(entries(d), 2u);
  }
  EXPECT_EQ(entries(d), 1u);
  EXPECT_EQ(d.read("F"), "old");
}

TEST(AtomicReplace, TheFirstFailureStands) {
  TempDir d;
  d.write("F", "old");
  FileReplace r;
  ASSERT_TRUE(begin_replace(r, d.file("F")).ok());
  set_disk_full_after(0);
  EXPECT_EQ(replace_write(r, "a").status, ReplaceStatus::write);
  set_disk_full_after(-1);
  EXPECT_EQ(replace_write(r, "b").status, ReplaceStatus::write);
  EXPECT_EQ(finish_replace(r).status, ReplaceStatus::write);
  EXPECT_EQ(d.read("F"), "old");
}

}  // namespace
#endif
