#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "gateway/CityTable.h"
#include "gateway/Extras.h"
#include "gateway/ProviderGate.h"

namespace tw::gateway {

class ExtrasSource;

// What one part beside the forecast holds once fetched (an alternative per part).
using PartValue = std::variant<Observation, WarningList, AirQuality, HourlyForecast, MinutePrecip>;

// A city's values of every part as the cache holds them now (indexed by
// Part; null where it holds none).
using PartValues = std::array<const PartValue*, kParts>;

// Everything that differs between the parts of the document, one row per
// part, in the order of `Part`. The cache, the month's plan and the store
// read their limits and their ways from here, so a new part is one more row
// (with its functions) and one more value kind above.
struct PartRow {
  Part part;
  std::string_view name;  // in logs, the store and the metrics
  Endpoint
      endpoint;  // the provider address it is asked from  // the provider address it is asked from
  // Its time to live with requests enough (the forecast's comes from the configuration).
  std::chrono::seconds ttl;
  // The last good value is served this long after it was fetched while its
  // requests fail; the plan never stretches the time to live past it.
  std::chrono::seconds maxStale;
  // Its share of what the month affords beyond the forecast's minimum.
  double share;
  // Only the parts beside the forecast have the rest (the forecast's row has none).
  // One provider request through the source; nothing when the provider has
  // no such part (asked without a request). Throws UpstreamError.
  std::optional<PartValue> (*ask)(ExtrasSource& source, const CityRow& city, std::int64_t now);
  // Puts the value where the document takes it.
  void (*put)(Extras& extras, const PartValue& value);
  // When the value's own contribution to the document changes next (Unix
  // seconds, after `now`), e.g. a warning ending; empty: the part never does.
  std::optional<std::int64_t> (*changesAt)(const PartValue& value, std::int64_t now);
  // As the store keeps it (a JSON object), and back; `fromJson` throws
  // UpstreamError or a JSON error for anything not in that form.
  void (*toJson)(const PartValue& value, nlohmann::ordered_json& into);
  PartValue (*fromJson)(const nlohmann::json& from);
  // Whether the part is worth a request for a city at `now`, given what the
  // city's other parts say; null: always. A part not wanted is not asked,
  // and costs the month nothing.
  bool (*wanted)(const PartValues& have, std::int64_t now);
};

// Every part, the forecast first.
const std::array<PartRow, kParts>& partTable();
const PartRow& partRow(Part part);
// The parts beside the forecast: the rows the extras cache works through.
std::span<const PartRow> extraParts();

inline constexpr std::size_t partIndex(Part part) { return static_cast<std::size_t>(part); }

// Each part's default time to live and staleness limit, from the table.
std::array<std::chrono::seconds, kParts> defaultPartTtls();
std::array<std::chrono::seconds, kParts> defaultPartMaxStale();
// The longest the month's plan stretches each part's time to live: a part's
// staleness limit; the forecast's leaves room for an outage of a quarter of
// its limit (3 h of 12) before its document ends.
std::array<std::chrono::seconds, kParts> defaultPartCaps();
std::array<double, kParts> defaultPartShares();
std::chrono::seconds forecastCap(std::chrono::seconds ttl, std::chrono::seconds maxStale);

}  // namespace tw::gateway
