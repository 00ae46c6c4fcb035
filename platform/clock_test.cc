// Tests of the clock seam's calendar: the length of a month, leap years
// included, and the system clock's month agreeing with its day.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/process.h"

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
