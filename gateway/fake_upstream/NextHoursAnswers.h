/*
 * Builds the JSON of two providers' hourly and minute answers from a RainSpell and the time passed
 * in. Both hourly builders take their values from standInHour and both minute builders from
 * standInSteps, and these two measure the rain with spellMm, so all four answers describe the same
 * spell. Nothing is kept between calls: the spell stays fixed in time while the window starting
 * near now moves towards it. The QWeather forms carry values as strings, the Open-Meteo forms as
 * numbers and Unix times.
 */
#pragma once

// The stand-in's next hours, in each provider's documented form, made from
// the clock when asked: fair weather, or one spell of rain (or snow) set
// through /_control/rain, so a test can serve "rain in 25 minutes" and watch
// it come closer.

#include <cmath>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "gateway/NextHours.h"

namespace tw::fake_upstream {

// The end is exclusive, and an end at or before the start means dry. The amount is a rate, not a
// total: 0.15 gives 1.8 mm over a full hour.
struct RainSpell {
  std::int64_t start = 0, end = 0;  // Unix seconds; an empty spell: dry
  bool snow = false;
  double mmPerFiveMinutes = 0.15;
};

// "2026-12-16T13:40+08:00".
inline std::string beijingMinute(std::int64_t t) {
  // The shift comes first and gmtime_r then splits the shifted time as if it were UTC, so the
  // result does not depend on the time zone of the machine. The offset in the text is therefore a
  // constant.
  std::time_t s = static_cast<std::time_t>(t + 8 * 3600);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d+08:00", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  return text;
}

inline double spellMm(const RainSpell& spell, std::int64_t from, std::int64_t to) {
  // Only the part of the spell inside the interval counts. An hour whose last 20 minutes are wet
  // gets 0.15 * 1200 / 300 = 0.6 mm; without overlap the difference is zero or negative and the
  // result is 0.
  std::int64_t a = std::max(from, spell.start), b = std::min(to, spell.end);
  if (b <= a) return 0;
  return spell.mmPerFiveMinutes * static_cast<double>(b - a) / 300.0;
}

inline std::string mm(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A mild day's curve: 4 degrees at 06:00, 10 at 14:00 (Beijing).
inline int standInTemperature(std::int64_t t) {
  // A remainder in C++ takes the sign of the left operand, so a day is added and the remainder
  // taken again to keep times before 1970 within 0 to 24 hours.
  double hour = static_cast<double>(((t + 8 * 3600) % 86400 + 86400) % 86400) / 3600.0;
  return static_cast<int>(std::lround(7 - 3 * std::cos((hour - 2) / 24 * 2 * 3.14159265358979)));
}

// One hour in the terms of both providers: text and icon serve qweatherHourly, wmo serves
// openMeteoHourly. They must be changed together, or the two answers would disagree about the same
// hour.
struct StandInHour {
  std::int64_t time;
  int temp;
  const char* text;
  const char* icon;
  int wmo;
  int pop;
  double precip;
};

inline StandInHour standInHour(const RainSpell& spell, std::int64_t t) {
  double precip = spellMm(spell, t, t + 3600);
  // Any overlap makes the whole hour wet, with its text, codes and probability; only the amount
  // shows how short the rain was.
  if (precip > 0)
    return spell.snow ? StandInHour{t, standInTemperature(t), "小雪", "400", 71, 80, precip}
                      : StandInHour{t, standInTemperature(t), "小雨", "305", 61, 80, precip};
  return {t, standInTemperature(t), "多云", "101", 2, 10, 0.0};
}

// GET /v7/weather/24h
inline std::string qweatherHourly(const RainSpell& spell, std::int64_t now) {
  nlohmann::ordered_json hours = nlohmann::ordered_json::array();
  // The list begins with the hour that now falls in, so at 13:40 the first entry is 13:00. Beijing
  // is a whole number of hours from UTC, so rounding Unix time also gives a full hour there.
  std::int64_t first = now - now % 3600;
  for (int i = 0; i < 24; ++i) {
    StandInHour h = standInHour(spell, first + i * 3600);
    hours.push_back({{"fxTime", beijingMinute(h.time)},
                     {"temp", std::to_string(h.temp)},
                     {"icon", h.icon},
                     {"text", h.text},
                     {"wind360", "45"},
                     {"windDir", "东北风"},
                     {"windScale", "1-3"},
                     {"windSpeed", "9"},
                     {"humidity", "80"},
                     {"pop", std::to_string(h.pop)},
                     {"precip", mm(h.precip)},
                     {"pressure", "1021"},
                     {"cloud", "91"},
                     {"dew", "5"}});
  }
  nlohmann::ordered_json doc = {
      {"code", "200"},
      {"updateTime", beijingMinute(now - now % 3600)},
      {"fxLink", "https://www.qweather.com"},
      {"hourly", std::move(hours)},
      {"refer", {{"sources", {"QWeather"}}, {"license", {"QWeather Developers License"}}}}};
  return doc.dump(2);
}

inline std::vector<gateway::PrecipStep> standInSteps(const RainSpell& spell, std::int64_t start,
                                                     int step, int count) {
  std::vector<gateway::PrecipStep> steps;
  for (int i = 0; i < count; ++i) {
    std::int64_t t = start + static_cast<std::int64_t>(i) * step;
    // Rounded to the two decimals that mm() prints, so a summary made from the steps rests on the
    // same amounts as the list. The kind follows the spell even in dry steps, where the amount is
    // 0.
    steps.push_back({std::round(spellMm(spell, t, t + step) * 100) / 100,
                     spell.snow ? gateway::PrecipKind::Snow : gateway::PrecipKind::Rain});
  }
  return steps;
}

// GET /v7/minutely/5m
inline std::string qweatherMinutely(const RainSpell& spell, std::int64_t now) {
  std::int64_t start = now - now % 300;
  // 24 steps of five minutes cover two hours, the first one containing now. The same steps feed
  // the list and minuteSummary, so the sentence cannot contradict the numbers.
  auto steps = standInSteps(spell, start, 300, 24);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < steps.size(); ++i)
    list.push_back({{"fxTime", beijingMinute(start + static_cast<std::int64_t>(i) * 300)},
                    {"precip", mm(steps[i].precip)},
                    {"type", spell.snow ? "snow" : "rain"}});
  nlohmann::ordered_json doc = {
      {"code", "200"},
      {"updateTime", beijingMinute(start)},
      {"fxLink", "https://www.qweather.com"},
      {"summary", gateway::minuteSummary(steps, 300)},
      {"minutely", std::move(list)},
      {"refer", {{"sources", {"QWeather"}}, {"license", {"QWeather Developers License"}}}}};
  return doc.dump(2);
}

// GET /v1/forecast?...&hourly=...&forecast_hours=24
inline std::string openMeteoHourly(const RainSpell& spell, std::int64_t now) {
  // The other four start as copies of the still empty first array. They are parallel: index i
  // means the same hour in each, so every pass of the loop must append to all five.
  nlohmann::ordered_json time = nlohmann::ordered_json::array(), temp = time, code = time,
                         pop = time, precip = time;
  std::int64_t first = now - now % 3600;
  for (int i = 0; i < 24; ++i) {
    StandInHour h = standInHour(spell, first + i * 3600);
    time.push_back(h.time);
    temp.push_back(h.temp);
    code.push_back(h.wmo);
    pop.push_back(h.pop);
    // One decimal here, two in qweatherHourly: 24 minutes of rain at the default rate is 0.72 mm
    // there and 0.7 here.
    precip.push_back(std::round(h.precip * 10) / 10);
  }
  nlohmann::ordered_json doc = {{"utc_offset_seconds", 28800},
                                {"timezone", "Asia/Shanghai"},
                                {"hourly_units",
                                 {{"time", "unixtime"},
                                  {"temperature_2m", "°C"},
                                  {"weather_code", "wmo code"},
                                  {"precipitation_probability", "%"},
                                  {"precipitation", "mm"}}},
                                {"hourly",
                                 {{"time", time},
                                  {"temperature_2m", temp},
                                  {"weather_code", code},
                                  {"precipitation_probability", pop},
                                  {"precipitation", precip}}}};
  return doc.dump();
}

// GET /v1/forecast?...&minutely_15=precipitation,snowfall&forecast_minutely_15=8
inline std::string openMeteoMinutely(const RainSpell& spell, std::int64_t now) {
  std::int64_t start = now - now % 900;
  // Eight quarter hours, the same two hours as qweatherMinutely, but starting at the quarter: at
  // 13:40 the first step is 13:30, against 13:40 there.
  auto steps = standInSteps(spell, start, 900, 8);
  nlohmann::ordered_json time = nlohmann::ordered_json::array(), precip = time, snowfall = time;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    time.push_back(start + static_cast<std::int64_t>(i) * 900);
    // The water amount is sent for snow as well. Its depth has the same figure in another unit:
    // 0.45 mm of water is about 4.5 mm of snow, or 0.45 cm.
    precip.push_back(steps[i].precip);
    // Snow's depth is about ten times its water, in centimetres.
    snowfall.push_back(spell.snow ? std::round(steps[i].precip * 100) / 100 : 0.0);
  }
  nlohmann::ordered_json doc = {
      {"utc_offset_seconds", 28800},
      {"timezone", "Asia/Shanghai"},
      {"minutely_15_units", {{"time", "unixtime"}, {"precipitation", "mm"}, {"snowfall", "cm"}}},
      {"minutely_15", {{"time", time}, {"precipitation", precip}, {"snowfall", snowfall}}}};
  return doc.dump();
}

}  // namespace tw::fake_upstream
