// tw_fake_upstream: stands in for both forecast providers on loopback, with
// recorded answers in each provider's documented form, for the end-to-end
// tests and the load benchmark. The recorded dates are moved to today
// (Beijing time), so the answers look like today's forecast.
//
//   tw_fake_upstream --fixtures DIR [--port N] [--key KEY] [--slow-seconds N]
//                    [--hang-seconds N] [--threads N]
//
// GET /v1/forecast?latitude=..&longitude=..   Open-Meteo (open-meteo.json)
// GET /v7/weather/7d?location=ID              QWeather daily (qweather-7d.json)
// GET /v7/indices/1d?type=3&location=ID       QWeather dressing index
// GET /v1/forecast?...&current=...            Open-Meteo now (open-meteo-current.json, its
//                                              rain only while a spell below falls; else 阴)
// GET /v1/air-quality?...                      Open-Meteo air (open-meteo-air.json)
// GET /v7/weather/now?location=ID              QWeather now (qweather-now.json)
// GET /weatheralert/v1/current/LAT/LON         QWeather: one yellow warning in force
//                                              (standin-qweather-warning.json)
// GET /airquality/v1/current/LAT/LON           QWeather air (qweather-air.json)
// GET /v7/weather/24h?location=ID             QWeather 24 hours, made from the clock
// GET /v7/minutely/5m?location=LON,LAT         QWeather minute precipitation, the same
// GET /v1/forecast?...&forecast_hours=24       Open-Meteo hourly, the same
// GET /v1/forecast?...&minutely_15=...         Open-Meteo 15-minute precipitation, the same
//   All four fair (多云, dry) until a spell of rain is set:
// GET /_control/rain?in=MINUTES[&for=MINUTES][&kind=snow]
//                                              rain (or snow) from that long from now, for
//                                              `for` minutes (60); answers "<start> <end>"
// GET /_control/rain?set=none                  fair again
// GET /_control/mode?set=ok|garbage|truncated|error|quota|slow|huge|hang|
//                     parts-hang|parts-slow|air-error|rate-limit|parts-rate-limit|big
//   big: every answer about 1 MB and valid, its texts grown long (see bigger());
//   quota: 403 "No Credit"; rate-limit: 429 with Retry-After: 2 (parts-: the
//   weather now, air and warnings only)
//   hang: no answer for --hang-seconds (600); parts-hang, parts-slow: the
//   weather now, air and warnings only hang or take --slow-seconds, the
//   forecast answers; air-error: the air answers 500
// GET /_control/part-counts                   "<part> <requests>" lines: now, air,
//                                              warnings, index, hourly, minutely
// GET /_control/warning-end?in=SECONDS         the warning ends that long from now, rounded
//                                              up to a minute (six hours from the stand-in's
//                                              start otherwise); answers "<unix time> <text>"
// GET /_control/counts                        "<location> <forecast requests>" lines
// With --key, QWeather requests without that X-QW-Api-Key get its 401 error.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "NextHoursAnswers.h"
#include "core/Date.h"
#include "gateway/Forecast.h"
#include "gateway/HttpServer.h"

using namespace tw;
using namespace tw::gateway;

namespace {

constexpr core::Date kRecordedDay{2026, 12, 16};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long long dayNumber(core::Date d) {
  std::chrono::year_month_day ymd{std::chrono::year{d.year},
                                  std::chrono::month{static_cast<unsigned>(d.month)},
                                  std::chrono::day{static_cast<unsigned>(d.day)}};
  return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

std::string iso(core::Date d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// Every "YYYY-MM-DD" moves by the days between the recorded day and today.
std::string shiftDates(const std::string& text, core::Date today) {
  int shift = static_cast<int>(dayNumber(today) - dayNumber(kRecordedDay));
  std::string out;
  std::size_t i = 0;
  auto digit = [&](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  while (i < text.size()) {
    bool date = i + 10 <= text.size() && digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3) &&
                text[i + 4] == '-' && digit(i + 5) && digit(i + 6) && text[i + 7] == '-' &&
                digit(i + 8) && digit(i + 9);
    if (date) {
      auto parsed = core::tryParseDate(text.substr(i, 10));
      if (parsed) {
        out += iso(core::addDays(*parsed, shift));
        i += 10;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string queryValue(std::string_view target, std::string_view name) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

struct State {
  std::mutex mutex;
  std::string mode = "ok";
  std::map<std::string, long> counts;
  std::map<std::string, long> partCounts;
  std::chrono::system_clock::time_point warningEnd =
      std::chrono::system_clock::now() + std::chrono::hours(6);
  fake_upstream::RainSpell rain;
};

std::int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "big": the answer grown to about 1 MB and still valid: every long text the
// gateway could keep (the weather texts, the wind, the index's advice and
// category, a warning's description and sender, the air's category) grown
// long, and the rest made up by a member the gateway does not read.
std::string bigger(std::string body) {
  constexpr std::size_t kTarget = 1'000'000;
  auto grow = [](std::size_t bytes) {
    std::string text;
    while (text.size() + 3 <= bytes) text += "\xe5\xbe\x88";  // 很
    return text;
  };
  std::size_t texts = 0;
  for (std::string_view name : {"\"textDay\": \"", "\"windDirDay\": \"", "\"text\": \"",
                                "\"category\": \"", "\"description\": \"", "\"senderName\": \"",
                                "\"text\":\"", "\"category\":\"", "\"description\":\""})
    for (std::size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1))
      ++texts;
  std::string piece = grow(texts ? kTarget / 2 / texts : 0);
  for (std::string_view name : {"\"textDay\": \"", "\"windDirDay\": \"", "\"text\": \"",
                                "\"category\": \"", "\"description\": \"", "\"senderName\": \"",
                                "\"text\":\"", "\"category\":\"", "\"description\":\""})
    for (std::size_t at = body.find(name); at != std::string::npos;
         at = body.find(name, at + name.size() + piece.size()))
      body.insert(at + name.size(), piece);
  std::size_t brace = body.find('{');
  if (brace != std::string::npos && body.size() + 16 < kTarget)
    body.insert(brace + 1, "\"padding\":\"" + grow(kTarget - body.size() - 16) + "\",");
  return body;
}

std::string unixText(std::chrono::system_clock::time_point t) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

// Beijing time as QWeather writes it: "2026-12-16T13:40+08:00".
std::string beijingText(std::chrono::system_clock::time_point t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t) + 8 * 3600;
  std::tm tm{};
  gmtime_r(&s, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d+08:00", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  return text;
}

// The recorded observation time and Unix time of the "now" and air answers.
constexpr std::string_view kRecordedObsTime = "2026-12-16T13:40+08:00";
constexpr std::string_view kRecordedUnixTime = "1797400800";

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures, key;
  int port = 8790, slowSeconds = 40, hangSeconds = 600, threads = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--fixtures")
      fixtures = argv[i + 1];
    else if (arg == "--port")
      port = std::stoi(argv[i + 1]);
    else if (arg == "--key")
      key = argv[i + 1];
    else if (arg == "--slow-seconds")
      slowSeconds = std::stoi(argv[i + 1]);
    else if (arg == "--threads")
      threads = std::stoi(argv[i + 1]);
    else if (arg == "--hang-seconds")
      hangSeconds = std::stoi(argv[i + 1]);
  }
  if (fixtures.empty()) {
    std::fprintf(
        stderr,
        "usage: tw_fake_upstream --fixtures DIR [--port N] [--key KEY] [--slow-seconds N]\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const std::string openMeteo = readFile(fixtures + "/open-meteo.json");
  const std::string daily = readFile(fixtures + "/qweather-7d.json");
  const std::string indices = readFile(fixtures + "/qweather-indices.json");
  const std::string quotaBody = readFile(fixtures + "/qweather-error-v2-no-credit.json");
  const std::string rateLimitBody =
      readFile(fixtures + "/qweather-error-v2-too-many-requests.json");
  const std::string openMeteoCurrent = readFile(fixtures + "/open-meteo-current.json");
  const std::string openMeteoAir = readFile(fixtures + "/open-meteo-air.json");
  const std::string qweatherNow = readFile(fixtures + "/qweather-now.json");
  const std::string qweatherWarning = readFile(fixtures + "/standin-qweather-warning.json");
  const std::string qweatherAir = readFile(fixtures + "/qweather-air.json");
  const auto started = std::chrono::system_clock::now();
  State state;

  auto handler = [&](const HttpRequest& request) -> HttpResponse {
    std::string_view target = request.target;
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/_control/mode") {
      std::lock_guard lock(state.mutex);
      state.mode = queryValue(target, "set");
      return {200, "text/plain", "mode " + state.mode + "\n", {}};
    }
    if (path == "/_control/warning-end") {
      std::lock_guard lock(state.mutex);
      // QWeather writes whole minutes: the end is rounded up to one, or a
      // warning set to end in 45 s could be sent with an end already past.
      auto end = std::chrono::ceil<std::chrono::minutes>(
          std::chrono::system_clock::now() +
          std::chrono::seconds(std::stol("0" + queryValue(target, "in"))));
      state.warningEnd = end;
      return {200, "text/plain", unixText(end) + " " + beijingText(end) + "\n", {}};
    }
    if (path == "/_control/rain") {
      std::lock_guard lock(state.mutex);
      fake_upstream::RainSpell spell;
      if (queryValue(target, "set") != "none") {
        std::int64_t in = std::stol("0" + queryValue(target, "in"));
        std::string length = queryValue(target, "for");
        spell.start = unixSeconds(std::chrono::system_clock::now()) + in * 60;
        spell.end = spell.start + (length.empty() ? 60 : std::stol("0" + length)) * 60;
        spell.snow = queryValue(target, "kind") == "snow";
      }
      state.rain = spell;
      return {200,
              "text/plain",
              std::to_string(spell.start) + " " + std::to_string(spell.end) + "\n",
              {}};
    }
    if (path == "/_control/part-counts") {
      std::lock_guard lock(state.mutex);
      std::string text;
      for (const auto& [part, n] : state.partCounts) text += part + " " + std::to_string(n) + "\n";
      return {200, "text/plain", text, {}};
    }
    if (path == "/_control/counts") {
      std::lock_guard lock(state.mutex);
      std::string text;
      for (const auto& [where, n] : state.counts) text += where + " " + std::to_string(n) + "\n";
      return {200, "text/plain", text, {}};
    }
    std::string body;
    std::string where;
    auto now = std::chrono::system_clock::now();
    bool qweatherPath = path == "/v7/weather/7d" || path == "/v7/indices/1d" ||
                        path == "/v7/weather/now" || path == "/v7/weather/24h" ||
                        path == "/v7/minutely/5m" ||
                        path.starts_with("/weatheralert/v1/current/") ||
                        path.starts_with("/airquality/v1/current/");
    if (qweatherPath && !key.empty() && request.header("x-qw-api-key") != key)
      return {
          401,
          "application/json",
          R"({"error":{"status":401,"type":"https://dev.qweather.com/docs/resource/error-code/#unauthorized","title":"Unauthorized","detail":"Authentication failed."}})",
          {}};
    // The live parts carry times made from the clock just now; only the
    // recorded forecasts' days move to today (after midnight in Beijing a
    // shift would move a live time by a day too).
    bool live = true;
    std::string part;
    fake_upstream::RainSpell rain;
    {
      std::lock_guard lock(state.mutex);
      rain = state.rain;
    }
    if (path == "/v7/weather/24h") {
      body = fake_upstream::qweatherHourly(rain, unixSeconds(now));
      part = "hourly";
    } else if (path == "/v7/minutely/5m") {
      body = fake_upstream::qweatherMinutely(rain, unixSeconds(now));
      part = "minutely";
    } else if (path == "/v1/forecast" && !queryValue(target, "forecast_hours").empty()) {
      body = fake_upstream::openMeteoHourly(rain, unixSeconds(now));
      part = "hourly";
    } else if (path == "/v1/forecast" && !queryValue(target, "minutely_15").empty()) {
      body = fake_upstream::openMeteoMinutely(rain, unixSeconds(now));
      part = "minutely";
    } else if (path == "/v1/forecast" && !queryValue(target, "current").empty()) {
      body =
          replaceAll(openMeteoCurrent, kRecordedUnixTime, unixText(now - std::chrono::minutes(10)));
      // The weather now agrees with the hours: overcast, or the spell's rain or snow.
      bool wet = rain.start <= unixSeconds(now) && unixSeconds(now) < rain.end;
      body = replaceAll(body, "\"weather_code\":61",
                        !wet        ? "\"weather_code\":3"
                        : rain.snow ? "\"weather_code\":71"
                                    : "\"weather_code\":61");
    } else if (path == "/v1/air-quality") {
      body = replaceAll(openMeteoAir, kRecordedUnixTime, unixText(now - std::chrono::minutes(30)));
    } else if (path == "/v7/weather/now") {
      body = replaceAll(qweatherNow, kRecordedObsTime, beijingText(now - std::chrono::minutes(10)));
      if (rain.start <= unixSeconds(now) && unixSeconds(now) < rain.end)
        body = replaceAll(body, "\"text\": \"阴\"",
                          rain.snow ? "\"text\": \"小雪\"" : "\"text\": \"小雨\"");
    } else if (path.starts_with("/weatheralert/v1/current/")) {
      std::lock_guard lock(state.mutex);
      body = replaceAll(qweatherWarning, "@START@", beijingText(started - std::chrono::hours(1)));
      body = replaceAll(body, "@END@", beijingText(state.warningEnd));
    } else if (path.starts_with("/airquality/v1/current/")) {
      live = false;  // recorded, with its recorded day
      body = qweatherAir;
    } else if (path == "/v1/forecast") {
      live = false;
      body = openMeteo;
      where = "om:" + queryValue(target, "latitude") + "," + queryValue(target, "longitude");
    } else if (path == "/v7/weather/7d" || path == "/v7/indices/1d") {
      if (!key.empty() && request.header("x-qw-api-key") != key)
        return {
            401,
            "application/json",
            R"({"error":{"status":401,"type":"https://dev.qweather.com/docs/resource/error-code/#unauthorized","title":"Unauthorized","detail":"Authentication failed."}})",
            {}};
      live = false;
      body = path == "/v7/weather/7d" ? daily : indices;
      if (path == "/v7/weather/7d") where = "qw:" + queryValue(target, "location");
    } else {
      return {404, "text/plain", "not found\n", {}};
    }
    if (part.empty() && (path == "/v7/weather/now" || (path == "/v1/forecast" && where.empty())))
      part = "now";
    if (path == "/v1/air-quality" || path.starts_with("/airquality/")) part = "air";
    if (path.starts_with("/weatheralert/")) part = "warnings";
    if (path == "/v7/indices/1d") part = "index";
    bool isPart = part == "now" || part == "air" || part == "warnings" || part == "hourly" ||
                  part == "minutely";
    std::string mode;
    {
      std::lock_guard lock(state.mutex);
      mode = state.mode;
      if (!where.empty()) ++state.counts[where];
      if (!part.empty()) ++state.partCounts[part];
    }
    if (mode == "slow" || (mode == "parts-slow" && isPart))
      std::this_thread::sleep_for(std::chrono::seconds(slowSeconds));
    if (mode == "hang" || (mode == "parts-hang" && isPart))
      std::this_thread::sleep_for(std::chrono::seconds(hangSeconds));
    if (mode == "air-error" && part == "air") return {500, "text/plain", "internal error\n", {}};
    if (mode == "garbage")
      return {200, "text/html", "<html><body>502 Bad Gateway</body></html>", {}};
    if (mode == "truncated") return {200, "application/json", body.substr(0, body.size() / 2), {}};
    if (mode == "error") return {500, "text/plain", "internal error\n", {}};
    if (mode == "quota") return {403, "application/json", quotaBody, {}};
    if (mode == "rate-limit" || (mode == "parts-rate-limit" && isPart))
      return {429, "application/json", rateLimitBody, {{"Retry-After", "2"}}};
    if (mode == "huge") return {200, "application/json", std::string(2 << 20, ' ') + body, {}};
    if (!live) body = shiftDates(body, beijingDate(std::chrono::system_clock::now()));
    if (mode == "big") body = bigger(std::move(body));
    return {200, "application/json", std::move(body), {}};
  };

  try {
    ServerOptions options;
    options.port = static_cast<std::uint16_t>(port);
    options.threads = threads;
    options.maxPerClient = 0;  // every gateway copy asks from 127.0.0.1
    HttpServer server(options, handler);
    std::fprintf(stderr, "tw_fake_upstream: listening on 127.0.0.1:%d\n", server.port());
    int signal = 0;
    sigwait(&stop, &signal);
    server.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_fake_upstream: %s\n", e.what());
    return 1;
  }
  return 0;
}
