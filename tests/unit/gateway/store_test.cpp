// The last good forecasts on disk: what is written comes back, what was
// damaged does not, and a gateway restarted while the provider is down
// serves what it had.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gateway/DocumentStore.h"
#include "gateway/ForecastCache.h"
#include "gateway/Gateway.h"
#include "gateway/Provider.h"
#include "tests/unit/gateway/GatewayTestSupport.h"

namespace tw::gateway {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 2026-12-16 10:00 in Beijing, the first day of the recorded forecast.
using tw::test::kStart;

// A fresh folder for each test, removed with all it holds at the end. Declare it before the store
// that uses it, so that the folder is still there for as long as the store is.
struct StateFolder {
  std::string path;
  StateFolder() {
    // mkdtemp writes the name it chose over the six X's, so it needs a string of our own that it
    // may change.
    std::string pattern = (fs::temp_directory_path() / "tw-gateway-state-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~StateFolder() { fs::remove_all(path); }
  // Must follow the store's own naming, for example 101210101.forecast, because the tests read and
  // damage the file behind the store's back.
  std::string file(std::string_view code) const {
    return path + "/" + std::string(code) + ".forecast";
  }
};

const CityRow& hangzhou() { return *findCity("101210101"); }

// Keeps the recorded dates, so whatever renders it has to be given the day of kStart and not the
// real today.
Forecast recorded() { return mapQWeather(test::fixture("qweather-7d.json"), ""); }

// Binary, so that offsets into the string are offsets into the file. A file that cannot be opened
// reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are written
  // out before the caller goes on to load them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(GatewayStore, AForecastComesBackAsItWasWritten) {
  test::QuietLog quiet;
  StateFolder folder;
  DocumentStore store(folder.path);
  Forecast forecast = recorded();
  store.save(hangzhou(), forecast, kStart);
  auto saved = store.load(hangzhou());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->fetchedAt, kStart);
  // The two are compared as rendered documents for the same day, which covers what the widget
  // would see without a comparison for every field.
  EXPECT_EQ(renderDocument(hangzhou(), saved->forecast, beijingDate(kStart)),
            renderDocument(hangzhou(), forecast, beijingDate(kStart)));
  EXPECT_FALSE(fs::exists(folder.file(hangzhou().code) + ".new"));
  EXPECT_FALSE(store.load(*findCity("101010100")));  // never written
}

// One value of every part beside the forecast, as a provider would give it.
SavedExtras everyPart() {
  SavedExtras e;
  e.values[partIndex(Part::Now)] = Observation{-3, "小雪", 1797400000};
  e.values[partIndex(Part::Air)] = AirQuality{152, "中度污染", "PM2.5", 1797400100};
  WarningList list;
  list.warnings.push_back(
      {"暴雨黄色预警", "yellow", "暴雨", "杭州市气象台", 1797390000, 1797490000, "预计未来..."});
  list.notice = "数据来源";
  e.values[partIndex(Part::Warnings)] = list;
  HourlyForecast hours;
  hours.hours.push_back({1797400800, 7, "小雨", "305", 80, 0.8});
  // The second hour leaves its optional values out, so the round trip covers absent values as well
  // as present ones.
  hours.hours.push_back({1797404400, 6, "阴", "", std::nullopt, std::nullopt});
  e.values[partIndex(Part::Hourly)] = hours;
  e.values[partIndex(Part::Minutely)] =
      MinutePrecip{1797400500,
                   300,
                   "25分钟后有小雨",
                   {{0, PrecipKind::Rain}, {0.12, PrecipKind::Rain}, {0.05, PrecipKind::Snow}}};
  // Every part gets a time of its own, 1797400200 for index 0, 1797400201 for index 1 and so on,
  // so times swapped between parts would show.
  for (std::size_t i = 0; i < kParts; ++i) e.fetched[i] = 1797400200 + static_cast<long>(i);
  return e;
}

TEST(GatewayStore, EveryPartOfTheTableComesBackAsItWasWritten) {
  SavedExtras written = everyPart();
  auto read = extrasFromJson(extrasToJson(written));
  ASSERT_TRUE(read);
  // The loop follows the table and not a list of its own, so a part added to extraParts() is
  // tested at once; everyPart() then needs a value for it, as that value is dereferenced below.
  for (const PartRow& row : extraParts()) {
    SCOPED_TRACE(row.name);
    std::size_t i = partIndex(row.part);
    // Checked before the calls below, which would otherwise run into an empty function of a
    // half-filled row.
    ASSERT_TRUE(row.ask && row.put && row.toJson && row.fromJson);
    ASSERT_TRUE(read->values[i]);
    EXPECT_EQ(read->fetched[i], written.fetched[i]);
    // Compared as the document shows them.
    Extras a, b;
    // Each side receives this one part only, so a difference between the two documents belongs to
    // the row named in the trace.
    row.put(a, *written.values[i]);
    row.put(b, *read->values[i]);
    EXPECT_EQ(withExtras("{\"weatherinfo\":{}}", a, 0), withExtras("{\"weatherinfo\":{}}", b, 0));
  }
  for (std::size_t i = 0; i < kParts; ++i)
    EXPECT_EQ(partIndex(partTable()[i].part), i);  // the rows are indexed by Part
}

TEST(GatewayStore, ADamagedFileIsIgnoredWhole) {
  test::QuietLog quiet;
  StateFolder folder;
  DocumentStore store(folder.path);
  store.save(hangzhou(), recorded(), kStart);
  const std::string good = readAll(folder.file(hangzhou().code));
  // The file is one header line followed by the body. This is the index of the body's first byte,
  // and the damage below is placed relative to it.
  std::size_t body = good.find('\n') + 1;
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
  };
  const Case cases[] = {
      {"empty", [](std::string) { return std::string(); }},
      {"cut short", [](std::string s) { return s.substr(0, s.size() - 10); }},
      {"one byte changed",
       [&](std::string s) {
         // Flips the lowest bit of one byte inside the body. The length stays the same, so a check
         // of the size alone would not notice.
         s[body + 40] ^= 0x01;
         return s;
       }},
      {"grown", [](std::string s) { return s + " "; }},
      {"no header", [&](std::string s) { return s.substr(body); }},
      {"another format",
       [](std::string s) {
         // Index 12 is the digit that ends tw-forecast-1, so the header now reads tw-forecast-9
         // while everything after it is unchanged.
         s[12] = '9';
         return s;
       }},
      {"a hash that is no number",
       [&](std::string s) {
         // body - 1 is the newline, so body - 2 is the last character of the hash, and x is not a
         // digit in any base the field could use up to 16.
         s[body - 2] = 'x';
         return s;
       }},
      {"over the size bound",
       [](std::string s) { return s + std::string(DocumentStore::kMaxFileBytes, ' '); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case damages a copy of the good bytes and overwrites the whole file, so no damage
    // carries over to the next.
    writeAll(folder.file(hangzhou().code), c.damage(good));
    EXPECT_FALSE(store.load(hangzhou()));
  }
  // A body with a matching header but not the stored form is refused too.
  std::string forged = R"({"days":[{"date":"2026-12-16"}]})";
  writeAll(folder.file(hangzhou().code),
           "tw-forecast-1 0 " + std::to_string(forged.size()) + " 0000000000000000\n" + forged);
  EXPECT_FALSE(store.load(hangzhou()));
}

TEST(GatewayStore, AFolderThatCannotBeUsedIsNamedWithTheReason) {
  StateFolder folder;
  try {
    // The parent folder exists and only the last part is missing: the store has to refuse it when
    // constructed, not create it or wait for the first save.
    DocumentStore store(folder.path + "/missing");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(folder.path + "/missing: No such file or directory"),
              std::string::npos)
        << e.what();
  }
}

// The gateway as main() puts it together, stopped and started again while
// the provider is down: the last good document still reaches the widget.
struct GatewayRun {
  // The order matters: the cache takes the store's address and calls the provider and both clocks
  // through this object, and the gateway refers to the cache, so each comes after what it uses.
  // The clocks stand still, so the age of a forecast depends only on the time given to each run.
  // Jobs run at once in the caller, so they are finished when the cache has handed them over.
  test::QuietLog quiet;
  std::chrono::system_clock::time_point now;
  std::chrono::steady_clock::time_point steady;  // a new boot's steady clock starts anywhere
  std::function<Forecast(const CityRow&)> provider;
  DocumentStore store;
  ForecastCache cache;
  Gateway gateway;

  GatewayRun(const std::string& folder, std::chrono::system_clock::time_point at,
             std::function<Forecast(const CityRow&)> fetch)
      : now(at),
        steady(std::chrono::hours(7)),
        provider(std::move(fetch)),
        store(folder),
        cache([this](const CityRow& c) { return provider(c); }, CachePolicy{},
              CacheClocks{[this] { return steady; }, [this] { return now; }},
              ForecastCache::Parts{&store, nullptr, [](std::function<void()> job) { job(); }}),
        gateway(cache, nullptr, GatewayOptions{"qweather", {}, false, nullptr}) {}

  HttpResponse ask(const char* target) {
    HttpRequest request;
    request.method = "GET";
    request.target = target;
    request.version = "HTTP/1.1";
    return gateway.handle(request);
  }
};

// The name is compared exactly, and an absent header gives an empty string, which is how the table
// below says that a header must not be there.
std::string header(const HttpResponse& r, const char* name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "";
}

TEST(GatewayStore, ARestartWhileTheProviderIsDownServesTheLastGoodDocument) {
  StateFolder folder;
  std::string before;
  {
    // The block ends the first run completely before the next begins, so only the folder passes
    // from one to the other.
    GatewayRun first(folder.path, kStart, [](const CityRow&) { return recorded(); });
    HttpResponse r = first.ask("/data/101210101.html");
    ASSERT_EQ(r.status, 200);
    before = r.body;
  }
  // This provider never delivers, so a 200 in the runs below can only come from what was saved.
  auto down = [](const CityRow&) -> Forecast {
    throw UpstreamError(UpstreamError::Kind::Down, "scripted");
  };
  struct Case {
    const char* name;
    std::chrono::system_clock::duration later;
    int status;
    const char* stale;
  };
  // Ages count from the first run's fetch at kStart. A saved forecast of 3 hours is served but
  // marked stale, and one of exactly 12 hours is already too old, so the limit itself is excluded.
  const Case cases[] = {
      {"within the time to live", 30min, 200, ""},
      {"past it", 3h, 200, "1"},
      {"at the stale limit", 12h, 503, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayRun second(folder.path, kStart + c.later, down);
    // Loading comes before the request, as at a start of the gateway. The result counts the
    // forecasts taken over: the file is still there after 12 hours, yet it counts as 0.
    EXPECT_EQ(second.cache.loadSaved(), c.status == 200 ? 1 : 0);
    HttpResponse r = second.ask("/data/101210101.html");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "X-Forecast-Stale"), c.stale);
    if (c.status == 200) {
      // The bodies can be equal because the day is the same: 10:00 plus 3 hours is 13:00 in
      // Beijing, so the document starts with the same date as before.
      EXPECT_EQ(r.body, before);
    }
  }
}

}  // namespace
}  // namespace tw::gateway
