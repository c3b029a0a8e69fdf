#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/IniFile.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"
#include "weather/ForecastDocument.h"
#include "weather/ForecastStore.h"

namespace tw::weather {
namespace {

// GBK of 年, 月, 日.
const std::string Y = "\xC4\xEA";
const std::string M = "\xD4\xC2";
const std::string D = "\xC8\xD5";

// The 24 keys in the order of writing.
const std::vector<std::string> kKeys = {
    "city",      "week",      "date_1",    "weather_1", "winDu_1",       "wind_1",
    "fengLi_1",  "date_2",    "weather_2", "winDu_2",   "wind_2",        "fengLi_2",
    "date_3",    "weather_3", "winDu_3",   "wind_3",    "fengLi_3",      "date_4",
    "weather_4", "winDu_4",   "wind_4",    "fengLi_4",  "chuanYi_title", "chuanYi_content"};

TEST(MyReplace, RewritesTheDateCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"2010" + Y + "8" + M + "10" + D, "2010-8-10"},
      {"2010" + Y + "08" + M + "09" + D, "2010-08-09"},
      {Y + M + D + D + Y, "---"},
      {"2010-8-10", "2010-8-10"},
      {"", ""},
      // "\xB0\xC4" and "\xEA\xA1" are two characters whose bytes, read across
      // their boundary, spell "年": the text stays as it is.
      {"\xB0\xC4\xEA\xA1", "\xB0\xC4\xEA\xA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(myReplace(c.in), c.out);
  }
}

TEST(ForecastDate, ReadsTheRewrittenDate) {
  struct Case {
    std::string dateY;
    bool valid;
    core::Date date;
  };
  const Case cases[] = {
      {"2010" + Y + "8" + M + "10" + D, true, {2010, 8, 10}},
      {"2010" + Y + "08" + M + "09" + D, true, {2010, 8, 9}},
      {"2012" + Y + "2" + M + "29" + D, true, {2012, 2, 29}},
      {"2010-8-10", true, {2010, 8, 10}},
      {"2010" + Y + "2" + M + "30" + D, false, {}},
      {"2011" + Y + "2" + M + "29" + D, false, {}},
      {"2010" + Y + "13" + M + "1" + D, false, {}},
      {"2010" + Y + "008" + M + "10" + D, false, {}},
      {"2010" + Y + "8" + M + "010" + D, false, {}},
      {"2010" + Y + "8" + M, false, {}},
      {" 2010" + Y + "8" + M + "10" + D, false, {}},
      {"2010" + Y + "8" + M + "10" + D + " ", false, {}},
      {"2010/8/10", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dateY);
    if (c.valid) {
      EXPECT_EQ(forecastDate(c.dateY), c.date);
    } else {
      EXPECT_THROW(forecastDate(c.dateY), core::Error);
    }
  }
  try {
    forecastDate("2010" + Y + "2" + M + "30" + D);
  } catch (const core::Error& e) {
    EXPECT_STREQ(e.what(), "'2010-2-30' is not a valid date");
  }
}

// A forecast document with every member; `change` edits members by name
// (an empty value drops the member) before it is built.
std::string document(const std::map<std::string, std::string>& change = {}) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"city", "\"\xE6\x9D\xAD\xE5\xB7\x9E\""},
      {"city_en", "\"hangzhou\""},
      {"date_y",
       "\"2010\xE5\xB9\xB4"
       "8\xE6\x9C\x88"
       "10\xE6\x97\xA5\""},
      {"week", "\"w\""}};
  for (int n = 1; n <= 6; ++n) {
    std::string d = std::to_string(n);
    members.push_back({"temp" + d, "\"t" + d + "\""});
    members.push_back({"weather" + d, "\"s" + d + "\""});
    members.push_back({"wind" + d, "\"w" + d + "\""});
    members.push_back({"fl" + d, "\"f" + d + "\""});
  }
  members.push_back({"index", "\"i\""});
  members.push_back({"index_d", "\"id\""});
  std::string json = "{\"weatherinfo\": {";
  bool first = true;
  for (auto& [name, value] : members) {
    auto edit = change.find(name);
    std::string v = edit == change.end() ? value : edit->second;
    if (v.empty()) continue;
    json += (first ? "\"" : ", \"") + name + "\": " + v;
    first = false;
  }
  return json + "}}";
}

class StoreForecastTest : public ::testing::Test {
 protected:
  // A cache whose 24 keys hold "old" and which has a key it never writes.
  void SetUp() override { reset(); }

  void reset() const {
    std::string text = "[INFO]\r\n";
    for (const std::string& key : kKeys) text += key + "=old\r\n";
    text += "date_7=2010-8-13\r\n";
    ASSERT_TRUE(platform::fs::replaceFile(path, text));
  }

  std::map<std::string, std::string> read() const {
    std::map<std::string, std::string> values;
    for (const std::string& key : kKeys) values[key] = cache.readString("INFO", key, "<missing>");
    return values;
  }

  void store(const std::map<std::string, std::string>& change) const {
    StoreForecast(parseForecastDocument(document(change)), cache);
  }

  test::TempFolder folder;
  std::string path = folder.file("CacheInfo.ini");
  core::IniFile cache{path};
};

TEST_F(StoreForecastTest, WritesTheTwentyFourKeys) {
  store({});
  auto values = read();
  EXPECT_EQ(values["city"], "\xBA\xBC\xD6\xDD");  // 杭州 in GBK
  EXPECT_EQ(values["week"], "w");
  const char* dates[] = {"2010-8-10", "2010-8-11", "2010-8-12", "2010-8-13"};
  for (int n = 1; n <= 4; ++n) {
    std::string d = std::to_string(n);
    SCOPED_TRACE("day " + d);
    EXPECT_EQ(values["date_" + d], dates[n - 1]);
    EXPECT_EQ(values["weather_" + d], "s" + d);
    EXPECT_EQ(values["winDu_" + d], "t" + d);
    EXPECT_EQ(values["wind_" + d], "w" + d);
    EXPECT_EQ(values["fengLi_" + d], "f" + d);
  }
  EXPECT_EQ(values["chuanYi_title"], "i");
  EXPECT_EQ(values["chuanYi_content"], "id");
  EXPECT_EQ(cache.readString("INFO", "date_7", ""), "2010-8-13");
}

TEST_F(StoreForecastTest, DatesRollOverMonthYearAndLeapDay) {
  struct Case {
    std::string dateY;
    std::vector<std::string> dates;
  };
  auto y = [](const char* year, const char* month, const char* day) {
    return std::string("\"") + year + "\xE5\xB9\xB4" + month + "\xE6\x9C\x88" + day +
           "\xE6\x97\xA5\"";
  };
  const Case cases[] = {
      {y("2010", "12", "31"), {"2010-12-31", "2011-1-1", "2011-1-2", "2011-1-3"}},
      {y("2012", "2", "28"), {"2012-2-28", "2012-2-29", "2012-3-1", "2012-3-2"}},
      {y("2011", "2", "28"), {"2011-2-28", "2011-3-1", "2011-3-2", "2011-3-3"}},
      {y("2000", "2", "28"), {"2000-2-28", "2000-2-29", "2000-3-1", "2000-3-2"}},
      {y("1900", "2", "28"), {"1900-2-28", "1900-3-1", "1900-3-2", "1900-3-3"}},
      {y("2010", "04", "29"), {"2010-4-29", "2010-4-30", "2010-5-1", "2010-5-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dateY);
    store({{"date_y", c.dateY}});
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(cache.readString("INFO", "date_" + std::to_string(n), ""), c.dates[n - 1]);
  }
}

TEST_F(StoreForecastTest, ValuesOfEveryKindAsText) {
  store({{"temp1", "25"},
         {"temp2", "2.50"},
         {"wind1", "null"},
         {"wind2", "true"},
         {"wind3", "false"},
         {"fl1", "[1, 2]"},
         {"fl2", "{\"a\": 1}"},
         {"weather1", "\"31\xE2\x84\x83~23\xE2\x84\x83\""}});
  auto values = read();
  EXPECT_EQ(values["winDu_1"], "25");
  EXPECT_EQ(values["winDu_2"], "2.5");
  EXPECT_EQ(values["wind_1"], "");
  EXPECT_EQ(values["wind_2"], "true");
  EXPECT_EQ(values["wind_3"], "false");
  EXPECT_EQ(values["fengLi_1"], "");
  EXPECT_EQ(values["fengLi_2"], "");
  EXPECT_EQ(values["weather_1"], "31\xA1\xE6~23\xA1\xE6");
}

// A failure stops at once: the keys before it are new, it and the rest old.
TEST_F(StoreForecastTest, FailureLeavesEarlierKeysWrittenAndLaterOnesOld) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    std::size_t written;  // how many keys of kKeys hold new values
  };
  const Case cases[] = {
      {"no fl3", {{"fl3", ""}}, 16},
      {"no city", {{"city", ""}}, 0},
      {"no week", {{"week", ""}}, 1},
      {"no date_y", {{"date_y", ""}}, 2},
      {"date_y no date", {{"date_y", "\"tomorrow\""}}, 2},
      {"date_y impossible",
       {{"date_y",
         "\"2010\xE5\xB9\xB4"
         "2\xE6\x9C\x88"
         "30\xE6\x97\xA5\""}},
       2},
      {"date_y a number", {{"date_y", "20100810"}}, 2},
      {"no weather1", {{"weather1", ""}}, 3},
      {"no temp4", {{"temp4", ""}}, 19},
      {"no index_d", {{"index_d", ""}}, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    EXPECT_THROW(store(c.change), core::Error);
    auto values = read();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      SCOPED_TRACE(kKeys[i]);
      if (i < c.written)
        EXPECT_NE(values[kKeys[i]], "old");
      else
        EXPECT_EQ(values[kKeys[i]], "old");
    }
  }
}

TEST_F(StoreForecastTest, NonObjectWritesNothingAndSucceeds) {
  auto before = platform::fs::readFile(path);
  for (const char* info : {"\"none\"", "7", "[]", "null", "true"}) {
    SCOPED_TRACE(info);
    EXPECT_NO_THROW(StoreForecast(
        parseForecastDocument(std::string("{\"weatherinfo\": ") + info + "}"), cache));
    EXPECT_EQ(platform::fs::readFile(path), before);
  }
}

TEST_F(StoreForecastTest, NewFileHoldsTheKeysInOrderOfWriting) {
  core::IniFile fresh(folder.file("Fresh.ini"));
  StoreForecast(parseForecastDocument(document()), fresh);
  auto text = platform::fs::readFile(folder.file("Fresh.ini"));
  ASSERT_TRUE(text);
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < text->size()) {
    auto end = text->find('\n', at);
    std::string line = text->substr(at, end == std::string::npos ? std::string::npos : end - at);
    auto eq = line.find('=');
    if (eq != std::string::npos) names.push_back(line.substr(0, eq));
    at = end == std::string::npos ? text->size() : end + 1;
  }
  EXPECT_EQ(names, kKeys);
}

TEST_F(StoreForecastTest, AFailedWriteFails) {
  core::IniFile nowhere(folder.file("no-such-folder/CacheInfo.ini"));
  EXPECT_THROW(StoreForecast(parseForecastDocument(document()), nowhere), core::Error);
}

}  // namespace
}  // namespace tw::weather
