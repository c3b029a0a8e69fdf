#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/Date.h"
#include "gateway/UpstreamError.h"

namespace tw::gateway::provider_json {

// Helpers shared by the two mappings: each throws UpstreamError Garbage
// naming what was wrong, so a log line says which member broke.

[[noreturn]] inline void garbage(std::string what) {
  throw UpstreamError(UpstreamError::Kind::Garbage, std::move(what));
}

// Both providers' answers nest four levels deep and hold a few hundred
// values; a hostile answer of nested brackets or a million tiny values would
// cost tens of megabytes as a tree. The answer is measured first without
// building anything, and only one within these bounds is parsed.
inline constexpr int kMaxJsonDepth = 16;
inline constexpr std::size_t kMaxJsonValues = 20000;

// Throws Garbage unless `body` is well-formed JSON within the bounds above.
void checkShape(std::string_view body);

inline nlohmann::json parseObject(std::string_view body) {
  checkShape(body);
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) garbage("the answer is no JSON object");
  return doc;
}

inline const nlohmann::json& member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) garbage(std::string("no member ") + name);
  return *it;
}

// Runs a mapping; a member of the wrong type (nlohmann's own exception)
// becomes Garbage like every other fault of an answer.
template <typename F>
auto wrongTypesAreGarbage(F f) {
  try {
    return f();
  } catch (const nlohmann::json::exception&) {
    garbage("a member has the wrong type");
  }
}

// "2025-06-01": exactly four, two and two digits.
core::Date isoDate(const nlohmann::json& value);

// A whole number of degrees from a number or a decimal text, within what
// weather on Earth can be (-90 to 70 degrees Celsius).
int temperature(const nlohmann::json& value, const char* what);

// A text member as GBK-safe UTF-8 (kGbkStandIn for what GBK cannot hold,
// reported under the member's name), not empty.
std::string text(const nlohmann::json& object, const char* name);

}  // namespace tw::gateway::provider_json
