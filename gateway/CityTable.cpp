#include "gateway/CityTable.h"

#include <string>
#include <unordered_map>

namespace tw::gateway {

namespace {

template <class Key>
std::unordered_map<std::string_view, const CityRow*> indexBy(Key key) {
  std::unordered_map<std::string_view, const CityRow*> index;
  for (const CityRow& row : cityRows()) index.emplace(key(row), &row);  // the first row wins
  return index;
}

}  // namespace

const CityRow* findCity(std::string_view code) {
  static const auto index = indexBy([](const CityRow& r) { return r.code; });
  auto it = index.find(code);
  return it == index.end() ? nullptr : it->second;
}

const CityRow* findCityByName(std::string_view name) {
  static const auto index = indexBy([](const CityRow& r) { return r.name; });
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace tw::gateway
