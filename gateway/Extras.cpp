/*
 * Converts ISO times to Unix seconds, reduces warning lists to those in force, and adds the extra
 * parts to a finished forecast document. In withExtras the parts that are present become members
 * of one JSON object, whose text is then spliced into the document's inner object without parsing
 * the document. The current time comes in as a parameter, and no state is kept between calls.
 */
#include "gateway/Extras.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/Date.h"

namespace tw::gateway {

// Reads by fixed position: date and time to the minute fill the first 16 characters, then come
// optional seconds and a required zone. "2024-05-01T08:00+08:00" gives 1714521600, midnight UTC.
std::optional<std::int64_t> parseIsoTime(std::string_view s) {
  // Accepts digits only, so a sign or space inside a field fails, as does a field running past the
  // end.
  auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    if (at + count > s.size()) return std::nullopt;
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      n = n * 10 + (s[i] - '0');
    }
    return n;
  };
  // The size test comes first so that the fixed indexes after it exist.
  if (s.size() < 16 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':')
    return std::nullopt;
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2);
  if (!year || !month || !day || !hour || !minute) return std::nullopt;
  if (!core::isValidDate(*year, *month, *day) || *hour > 23 || *minute > 59) return std::nullopt;
  std::size_t at = 16;
  int second = 0;
  if (at < s.size() && s[at] == ':') {
    auto sec = digits(at + 1, 2);
    if (!sec || *sec > 59) return std::nullopt;
    second = *sec;
    at += 3;
  }
  int offset = 0;
  if (at < s.size() && s[at] == 'Z') {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 14 || *om > 59)
      return std::nullopt;
    // Seconds east of UTC, subtracted at the end: +08:00 is 28800.
    offset = (*oh * 60 + *om) * 60 * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;  // a time without its zone could be read an hour or eight off
  }
  if (at != s.size()) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{*year},
                                  std::chrono::month{static_cast<unsigned>(*month)},
                                  std::chrono::day{static_cast<unsigned>(*day)}};
  std::int64_t days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  return days * 86400 + *hour * 3600 + *minute * 60 + second - offset;
}

void keepInForce(WarningList& list, std::int64_t now) {
  auto& w = list.warnings;
  // The end is exclusive: a warning whose end equals now is dropped. One that has not started yet
  // stays.
  w.erase(std::remove_if(w.begin(), w.end(), [&](const Warning& x) { return x.end <= now; }),
          w.end());
  // Highest severity first, then the latest start; full ties keep their incoming order.
  std::stable_sort(w.begin(), w.end(), [](const Warning& a, const Warning& b) {
    int sa = warningSeverity(a.level), sb = warningSeverity(b.level);
    if (sa != sb) return sa > sb;
    return a.start > b.start;
  });
}

std::string withExtras(std::string document, const Extras& extras, std::int64_t now) {
  std::optional<nlohmann::ordered_json> hourly, minutely;
  if (extras.hourly) hourly = hourlyMember(*extras.hourly, now);
  if (extras.minutely) minutely = minutelyMember(*extras.minutely, now);
  // Past this point at least one member will be written, which the splice below relies on.
  if (!extras.now && !extras.warnings && !extras.air && !hourly && !minutely) return document;
  // The forecast's document is ours and always ends with the two objects'
  // closing braces; anything else is left as it is.
  if (document.size() < 4 || !document.ends_with("}}")) return document;
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  if (extras.now) {
    members["now"] = {{"temp", extras.now->temperature},
                      {"weather", extras.now->weather},
                      {"time", extras.now->observedAt}};
  }
  if (extras.air) {
    members["air"] = {{"aqi", extras.air->aqi},
                      {"category", extras.air->category},
                      {"primary", extras.air->primary},
                      {"time", extras.air->observedAt}};
  }
  if (extras.warnings) {
    // A copy, because keepInForce edits the list and extras is const.
    WarningList list = *extras.warnings;
    keepInForce(list, now);
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const Warning& w : list.warnings)
      items.push_back({{"title", w.title},
                       {"level", w.level},
                       {"type", w.type},
                       {"sender", w.sender},
                       {"start", w.start},
                       {"end", w.end},
                       {"text", w.text}});
    // Written even when empty, so a list with nothing in force differs from having no warnings
    // part at all.
    members["warnings"] = std::move(items);
    members["warnings_notice"] = list.notice;
  }
  if (hourly) members["hourly"] = std::move(*hourly);
  if (minutely) members["minutely"] = std::move(*minutely);
  std::string inner = members.dump(-1, ' ', false);
  // Both closing braces come off and are put back after the new members: {"a":{"b":1}} with
  // {"now":2} becomes {"a":{"b":1,"now":2}}. The inner object must already hold a member, or the
  // comma would follow its opening brace.
  document.resize(document.size() - 2);
  document += ",";
  document += std::string_view(inner).substr(1);  // without its "{", with its "}"
  document += "}";
  return document;
}

}  // namespace tw::gateway
