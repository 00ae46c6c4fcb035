// Tests of the clock seam's calendar: the length of a month, leap years
// included, the system clock's month agreeing with its day, and moments past
// 2038.
#include "platform/clock.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/file_calls.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

TEST(Clock, DaysOfEveryMonthAndTheLeapYears) {
  struct Case {
    int year, month, days;  // year as it is, month 1 to 12
  } cases[] = {
      {2027, 1, 31}, {2027, 2, 28}, {2027, 3, 31}, {2027, 4, 30},  {2027, 5, 31},  {2027, 6, 30},
      {2027, 7, 31}, {2027, 8, 31}, {2027, 9, 30}, {2027, 10, 31}, {2027, 11, 30}, {2027, 12, 31},
      {2028, 2, 29}, {2100, 2, 28}, {2000, 2, 29}, {1900, 2, 28},
  };
  for (const auto& c : cases)
    EXPECT_EQ(days_of_month(c.year - 1900, c.month - 1), c.days) << c.year << "-" << c.month;
}

TEST(Clock, TheSystemClocksMonthHoldsItsDay) {
  Clock& clock = system_clock();
  const std::tm now = local_time(clock.seconds());
  const int days = clock.days_in_month();
  EXPECT_EQ(days, days_of_month(now.tm_year, now.tm_mon));
  EXPECT_LE(clock.day_of_month(), days);
}

// Times past January 2038, beyond a 32-bit count of seconds, as a machine of
// any word size must keep them (32-bit Linux and 32-bit Windows count in 32
// bits unless asked not to): the local date of such a moment, and the
// modification time of a file written then (in UTC, so that the dates are
// known).
namespace {
// Sets the time zone for the calls that follow; nullptr takes it away.
void set_time_zone(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone ? zone : "");
  _tzset();
#else
  if (zone) {
    setenv("TZ", zone, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}
}  // namespace

// Puts the time zone from before back at the end of its scope.
struct ZoneKept {
  const char* before = std::getenv("TZ");
  std::string kept = before ? before : "";
  ~ZoneKept() { set_time_zone(before ? kept.c_str() : nullptr); }
};

TEST(Clock, DatesPast2038) {
  const ZoneKept zone;
  set_time_zone("UTC");
  struct Case {
    int64_t seconds;
    int year, month, day, weekday;  // as they are: month 1 to 12, weekday 0 Sunday
  } cases[] = {
      {2'147'483'647, 2038, 1, 19, 2},  // the last second a 32-bit count holds
      {2'147'483'648, 2038, 1, 19, 2},
      {2'214'129'600, 2040, 2, 29, 3},  // a leap day, at noon
      {4'102'444'800, 2100, 1, 1, 5},
  };
  for (const auto& c : cases) {
    const std::tm t = local_time(c.seconds);
    EXPECT_EQ(t.tm_year + 1900, c.year) << c.seconds;
    EXPECT_EQ(t.tm_mon + 1, c.month) << c.seconds;
    EXPECT_EQ(t.tm_mday, c.day) << c.seconds;
    EXPECT_EQ(t.tm_wday, c.weekday) << c.seconds;
  }
#ifndef _WIN32  // the file's time is set the POSIX way
  TempDir d;
  d.write("KELPO.DAT", "x");
  const int64_t when = 2'214'129'600;
  const timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, d.file("KELPO.DAT").c_str(), times, 0), 0) << std::strerror(errno);
  FileInfo info;
  ASSERT_EQ(file_calls().stat(d.file("KELPO.DAT").c_str(), info), 0);
  EXPECT_EQ(info.modified_ns / 1'000'000'000, when);
#endif
}
