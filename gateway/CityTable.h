#pragma once

#include <string_view>
#include <vector>

namespace tw::gateway {

// One row of the widget's city table as the gateway serves it: the name the
// document carries (UTF-8), the location ID the provider knows the place by
// today and the coordinates the keyless provider is asked for.
struct CityRow {
  enum class Kind {
    Same,         // the provider lists the code under the table's name
    Renamed,      // the same place under a newer name; the code still names it
    Moved,        // the table's name has another code now
    Substituted,  // dropped or reused: the nearest place of the table stands in
  };
  std::string_view code;
  std::string_view name;
  std::string_view providerId;
  double latitude;
  double longitude;
  Kind kind;
  std::string_view standIn;  // the table code whose place stands in (Substituted only)
};

// Every row of the table, in the table's order (generated from the provider's list).
const std::vector<CityRow>& cityRows();

// The row of a nine-digit code, or nullptr for any other text.
const CityRow* findCity(std::string_view code);

// The first row of a name (the table's own first-row rule: 朝阳 is 101010300).
const CityRow* findCityByName(std::string_view name);

}  // namespace tw::gateway
