#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/Element.h"
#include "scene/raster/Image.h"
#include "weather/NextHours.h"

namespace tw::widget {

// The 24-hour outlook as one drawing: the HUD panel, a title with the day's
// highest and lowest, weather pictures every 3 hours, the temperature as a
// monotone curve (no bump beyond the data) with its values every 3 hours,
// the chance of precipitation as bars with the amount under them where
// there is any, hour labels every 3 hours, and, when fresh minute data is
// there, the next two hours as a strip with a mark at now.
struct OutlookData {
  std::vector<weather::HourForecast> hours;             // still to come, at most 24
  std::optional<weather::MinutePrecipitation> minutes;  // fresh only
  std::int64_t now = 0;
  // The picture of every third hour (index i / 3), empty when none loads.
  std::vector<raster::Image> pictures;
};

namespace outlook {
inline constexpr float kMargin = 16;
inline constexpr float kColumn = 23;
inline constexpr float kPlainHeight = 236;
inline constexpr float kStripHeight = 58;
}  // namespace outlook

// The window's size in units for this data.
platform::Size outlookSize(const OutlookData& data);

// What a screen reader says of the whole: "未来24小时 最高12℃ 18时 最低3℃ 6时
// 14时起有小雨" (the rain part only when an hour is likely wet); GBK.
std::string outlookSummary(const OutlookData& data);
// One hour: "14时 小雨 8℃ 降水概率60%" (the chance only when known); GBK.
std::string hourItemName(const weather::HourForecast& hour);
// The first hour likely wet (chance 50 % or more, or an amount without a
// chance, and a weather text of rain or snow), or null.
const weather::HourForecast* firstWetHour(const std::vector<weather::HourForecast>& hours);

class OutlookPlot final : public scene::Element {
 public:
  explicit OutlookPlot(OutlookData data);
  const OutlookData& data() const { return data_; }
  void paint(raster::Canvas& canvas) override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  OutlookData data_;
};

}  // namespace tw::widget
