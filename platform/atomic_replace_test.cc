// Tests of the whole-file replace: what lands, what is kept, and that every
// failure leaves the old file whole with no temporary file behind.
#include "platform/atomic_replace.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_calls.h"
#include "tests/support/faulty_files.h"
#include "tests/support/temp_dir.h"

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
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(d.read("F"), "new\r\n");
    EXPECT_EQ(mode_of(d.file("F")), 0640u);
    EXPECT_EQ(entries(d), 1u);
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
    EXPECT_EQ(r.error, c.error);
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
