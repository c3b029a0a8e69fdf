#include "core/Date.h"

#include <gtest/gtest.h>

#include "core/Error.h"

namespace {

using tw::core::Date;

TEST(DateText, WritesWithoutLeadingZeros) {
  EXPECT_EQ(tw::core::dateToText({2010, 8, 10}), "2010-8-10");
  EXPECT_EQ(tw::core::dateToText({2010, 12, 1}), "2010-12-1");
  EXPECT_EQ(tw::core::dateToText({1, 1, 1}), "1-1-1");
}

TEST(DateText, ParsesOnlyRealDatesInTheDashedForm) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  } cases[] = {
      {"2010-8-10", Date{2010, 8, 10}},
      {"2010-08-10", Date{2010, 8, 10}},
      {"2010-08-09", Date{2010, 8, 9}},
      {"2010-12-1", Date{2010, 12, 1}},
      {"2012-2-29", Date{2012, 2, 29}},
      {"2000-2-29", Date{2000, 2, 29}},
      {"0002010-0008-0010", Date{2010, 8, 10}},
      {"9999-12-31", Date{9999, 12, 31}},
      {"2010-2-30", std::nullopt},
      {"2011-2-29", std::nullopt},
      {"1900-2-29", std::nullopt},
      {"2010-13-1", std::nullopt},
      {"2010-0-1", std::nullopt},
      {"2010-4-31", std::nullopt},
      {"0-1-1", std::nullopt},
      {"10000-1-1", std::nullopt},
      {"", std::nullopt},
      {"2010-8", std::nullopt},
      {"2010-8-10-", std::nullopt},
      {"2010-8-10 ", std::nullopt},
      {" 2010-8-10", std::nullopt},
      {"2010/8/10", std::nullopt},
      {"2010--8-10", std::nullopt},
      {"-2010-8-10", std::nullopt},
      {"2010-+8-10", std::nullopt},
      {"2010-8-1x", std::nullopt},
      {"99999999999999999999-1-1", std::nullopt},
      {"2010\xc4\xea"
       "8\xd4\xc2"
       "10\xc8\xd5",
       std::nullopt},  // 2010年8月10日 before rewriting
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tw::core::tryParseDate(c.text), c.date);
    if (!c.date) {
      try {
        tw::core::parseDate(c.text);
        ADD_FAILURE() << "no error";
      } catch (const tw::core::Error& e) {
        EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is not a valid date");
      }
    }
  }
}

TEST(DateText, AddsDaysAcrossMonthsYearsAndLeapDays) {
  struct Case {
    Date from;
    int days;
    Date to;
  } cases[] = {
      {{2010, 8, 10}, 3, {2010, 8, 13}}, {{2010, 12, 31}, 1, {2011, 1, 1}},
      {{2012, 2, 28}, 1, {2012, 2, 29}}, {{2012, 2, 28}, 2, {2012, 3, 1}},
      {{2011, 2, 28}, 1, {2011, 3, 1}},  {{2000, 2, 28}, 1, {2000, 2, 29}},
      {{1900, 2, 28}, 1, {1900, 3, 1}},  {{2010, 1, 1}, -1, {2009, 12, 31}},
      {{2010, 1, 31}, 0, {2010, 1, 31}}, {{1, 1, 1}, 365, {2, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tw::core::dateToText(c.from) + " + " + std::to_string(c.days));
    EXPECT_EQ(tw::core::addDays(c.from, c.days), c.to);
  }
  EXPECT_THROW(tw::core::addDays({9999, 12, 31}, 1), tw::core::Error);
}

TEST(DateText, TodayIsARealDate) {
  Date d = tw::core::today();
  EXPECT_TRUE(tw::core::isValidDate(d.year, d.month, d.day));
  EXPECT_GE(d.year, 2020);
}

}  // namespace
