// The next hours (hourly values and minute-level precipitation): read from
// the document with a part out of form left out whole, kept in NextHours.ini
// replaced as a whole, and CacheInfo.ini the same byte for byte with or
// without them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/IniFile.h"
#include "platform/FileSystem.h"
#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastExtras.h"
#include "weather/ForecastStore.h"
#include "weather/NextHours.h"

namespace tw::weather::next_hours_test {
namespace {

using tw::test::gbk;

constexpr std::int64_t kHour = 1797400800;  // 2026-12-16 14:00 in Beijing

std::string document(const std::string& more) {
  std::string info =
      R"("city":"南京","cityid":"101190101","date_y":"2026年12月16日","week":"星期三")";
  for (int n = 1; n <= 4; ++n) {
    std::string k = std::to_string(n);
    info += R"(,"temp)" + k + R"(":"12℃~3℃","weather)" + k + R"(":"小雨","wind)" + k +
            R"(":"北风","fl)" + k + R"(":"3级")";
  }
  info += R"(,"index":"冷","index_d":"穿棉衣。")";
  return R"({"weatherinfo":{)" + info + more + "}}";
}

// `count` hours from kHour; `entry` replaces the third one's text when given.
std::string hourly(int count = 24, const std::string& third = "") {
  std::string list = R"(,"hourly":[)";
  for (int i = 0; i < count; ++i) {
    if (i) list += ",";
    if (i == 2 && !third.empty()) {
      list += third;
      continue;
    }
    list += R"({"time":)" + std::to_string(kHour + i * 3600) + R"(,"temp":)" +
            std::to_string(8 - i / 3) + R"(,"weather":"小雨","code":"305","pop":60,"precip":0.8})";
  }
  return list + "]";
}

std::string minutely(const std::string& steps = "", const std::string& head = "") {
  std::string s = steps;
  if (s.empty()) {
    for (int i = 0; i < 24; ++i) {
      if (i) s += ",";
      s += i < 5 ? R"({"precip":0,"kind":"rain"})" : R"({"precip":0.12,"kind":"rain"})";
    }
  }
  std::string h =
      head.empty() ? R"("time":1797400500,"step":300,"summary":"25分钟后有小雨")" : head;
  return R"(,"minutely":{)" + h + R"(,"steps":[)" + s + "]}";
}

NextHours read(const std::string& more) {
  return readNextHours(parseForecastDocument(document(more)));
}

TEST(NextHoursReader, BothPartsInTheirForm) {
  NextHours n = read(hourly() + minutely());
  ASSERT_EQ(n.hourly.size(), 24u);
  EXPECT_EQ(n.hourly[0].time, kHour);
  EXPECT_EQ(n.hourly[0].temperature, 8);
  EXPECT_EQ(n.hourly[0].weather, gbk(U"小雨"));
  EXPECT_EQ(n.hourly[0].code, "305");
  EXPECT_EQ(n.hourly[0].pop, 60);
  EXPECT_FLOAT_EQ(*n.hourly[0].mm, 0.8f);
  ASSERT_TRUE(n.minutely);
  EXPECT_EQ(n.minutely->start, 1797400500);
  EXPECT_EQ(n.minutely->step, 300);
  EXPECT_EQ(n.minutely->summary, gbk(U"25分钟后有小雨"));
  ASSERT_EQ(n.minutely->mm.size(), 24u);
  EXPECT_FLOAT_EQ(n.minutely->mm[5], 0.12f);
  EXPECT_EQ(n.minutely->end(), 1797400500 + 24 * 300);
}

TEST(NextHoursReader, APartOutOfFormIsLeftOutWholeAndTheOtherStays) {
  struct Case {
    const char* what;
    std::string more;
    bool hourlyKept;
    bool minutelyKept;
  };
  const std::string t = std::to_string(kHour + 2 * 3600);
  const Case cases[] = {
      {"neither", "", false, false},
      {"hourly not an array", R"(,"hourly":{"time":1})" + minutely(), false, true},
      {"an hour's temperature as text",
       hourly(24, R"({"time":)" + t + R"(,"temp":"8","weather":"阴"})") + minutely(), false, true},
      {"an hour without its weather", hourly(24, R"({"time":)" + t + R"(,"temp":8})"), false,
       false},
      {"a chance of 150",
       hourly(24, R"({"time":)" + t + R"(,"temp":8,"weather":"阴","pop":150})") + minutely(), false,
       true},
      {"a negative amount",
       hourly(24, R"({"time":)" + t + R"(,"temp":8,"weather":"阴","precip":-1})") + minutely(),
       false, true},
      {"a gap in the hours",
       hourly(24,
              R"({"time":)" + std::to_string(kHour + 5 * 3600) + R"(,"temp":8,"weather":"阴"})"),
       false, false},
      {"an hour that is no object", hourly(24, "7") + minutely(), false, true},
      {"pop and precip and code absent",
       hourly(24, R"({"time":)" + t + R"(,"temp":8,"weather":"阴"})") + minutely(), true, true},
      {"a step without its kind", hourly() + minutely(R"({"precip":0.1})"), true, false},
      {"a step of hail", hourly() + minutely(R"({"precip":0.1,"kind":"hail"})"), true, false},
      {"an amount as text", hourly() + minutely(R"({"precip":"0.1","kind":"rain"})"), true, false},
      {"no steps", hourly() + R"(,"minutely":{"time":1797400500,"step":300})", true, false},
      {"a step of zero seconds",
       hourly() + minutely(R"({"precip":0.1,"kind":"rain"})", R"("time":1797400500,"step":0)"),
       true, false},
      {"a summary that is a number",
       hourly() + minutely("", R"("time":1797400500,"step":300,"summary":5)"), true, false},
      {"more than two hours of steps", hourly() + minutely("", R"("time":1797400500,"step":900)"),
       true, false},
      {"minutely as null", hourly() + R"(,"minutely":null)", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextHours n = read(c.more);
    EXPECT_EQ(!n.hourly.empty(), c.hourlyKept);
    EXPECT_EQ(n.minutely.has_value(), c.minutelyKept);
  }
}

TEST(NextHoursReader, MoreThanADayOfHoursKeepsTheFirst24) {
  NextHours n = read(hourly(30));
  ASSERT_EQ(n.hourly.size(), 24u);
  EXPECT_EQ(n.hourly.back().time, kHour + 23 * 3600);
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a refresh stores from one document into a data folder.
void storeAll(const std::string& doc, const std::string& folder) {
  ForecastValue info = parseForecastDocument(doc);
  core::IniFile cache(folder + "CacheInfo.ini");
  StoreForecast(info, cache);
  StoreExtras(readForecastExtras(info), cache);
  StoreNextHours(readNextHours(info), folder);
}

TEST(NextHoursStore, TheCacheIsTheSameByteForByteWithOrWithoutThem) {
  test::TempFolder plain, with;
  storeAll(document(""), plain.path());
  storeAll(document(hourly() + minutely()), with.path());
  EXPECT_EQ(bytesOf(plain.file("CacheInfo.ini")), bytesOf(with.file("CacheInfo.ini")));
  // A document without them makes no file of its own either.
  EXPECT_FALSE(platform::fs::fileExists(nextHoursPath(plain.path())));
  EXPECT_TRUE(platform::fs::fileExists(nextHoursPath(with.path())));
}

TEST(NextHoursStore, WhatIsStoredReadsBackAsRead) {
  test::TempFolder folder;
  const std::string more =
      hourly(24, R"({"time":)" + std::to_string(kHour + 2 * 3600) +
                     R"(,"temp":-3,"weather":"雨夹雪"})") +
      minutely(
          R"({"precip":0,"kind":"snow"},{"precip":1.25,"kind":"snow"},{"precip":0.5,"kind":"rain"})");
  storeAll(document(more), folder.path());
  NextHours stored = loadNextHours(folder.path());
  NextHours read = readNextHours(parseForecastDocument(document(more)));
  ASSERT_EQ(stored.hourly.size(), read.hourly.size());
  for (std::size_t i = 0; i < read.hourly.size(); ++i) {
    EXPECT_EQ(stored.hourly[i].time, read.hourly[i].time);
    EXPECT_EQ(stored.hourly[i].temperature, read.hourly[i].temperature);
    EXPECT_EQ(stored.hourly[i].weather, read.hourly[i].weather);
    EXPECT_EQ(stored.hourly[i].code, read.hourly[i].code);
    EXPECT_EQ(stored.hourly[i].pop, read.hourly[i].pop);
    EXPECT_EQ(stored.hourly[i].mm, read.hourly[i].mm);
  }
  ASSERT_TRUE(stored.minutely);
  EXPECT_EQ(stored.minutely->summary, read.minutely->summary);
  EXPECT_EQ(stored.minutely->mm, read.minutely->mm);
  EXPECT_EQ(stored.minutely->snow, (std::vector<bool>{true, true, false}));
}

TEST(NextHoursStore, APartTheGatewayStoppedSendingGoesWithTheNextRefresh) {
  test::TempFolder folder;
  storeAll(document(hourly() + minutely()), folder.path());
  storeAll(document(hourly()), folder.path());
  NextHours n = loadNextHours(folder.path());
  EXPECT_EQ(n.hourly.size(), 24u);
  EXPECT_FALSE(n.minutely);
  storeAll(document(""), folder.path());
  EXPECT_TRUE(loadNextHours(folder.path()).empty());
}

TEST(NextHoursStore, AHandEditedFileOutOfFormLeavesThatPartOut) {
  struct Case {
    const char* what;
    std::string text;
    bool hourly, minutely;
  };
  const std::string good = nextHoursText(read(hourly(2) + minutely()));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const Case cases[] = {
      {"as written", good, true, true},
      {"empty", "", false, false},
      {"garbage", "\x01\xff[[[=", false, false},
      {"a count beyond the lines", replaced("count=2", "count=3"), false, true},
      {"a temperature of 500",
       replaced(std::to_string(kHour) + ",8,", std::to_string(kHour) + ",500,"), false, true},
      {"a kind letter unknown", replaced("kind=rrrrr", "kind=rrrrx"), true, false},
      {"fewer kinds than amounts", replaced("kind=rrrrr", "kind=rrrr"), true, false},
      {"an amount that is no number", replaced("mm=0,", "mm=x,"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextHours n = parseNextHoursText(c.text);
    EXPECT_EQ(!n.hourly.empty(), c.hourly);
    EXPECT_EQ(n.minutely.has_value(), c.minutely);
  }
}

TEST(NextHoursStore, AFailedWriteLeavesTheOldFileWholeAndSaysSo) {
  test::TempFolder folder;
  storeAll(document(hourly()), folder.path());
  const std::string before = bytesOf(nextHoursPath(folder.path()));
  auto old = platform::fs::setFaultHook(
      [](platform::fs::WriteStep) { return platform::fs::Fault::DiskFull; });
  EXPECT_THROW(StoreNextHours(read(hourly(3)), folder.path()), core::Error);
  platform::fs::setFaultHook(old);
  EXPECT_EQ(bytesOf(nextHoursPath(folder.path())), before);
}

}  // namespace
}  // namespace tw::weather::next_hours_test
