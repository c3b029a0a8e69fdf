/*
 * Turns provider values into the document's wording: weather texts and codes, wind, dressing
 * advice, and text limited to what GBK holds. Most functions are stateless lookups in the constant
 * tables at the top, where row order or an explicit rank carries the meaning. dominantWmoCode
 * builds on wmoSeverity, and gbkSafe wraps toGbkText and passes replacements on to noteStandIn,
 * the one path here that reaches shared state.
 */
#include "gateway/WeatherText.h"

#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "core/Utf8.h"
#include "gateway/StandInLog.h"
#include "platform/Gbk.h"

namespace tw::gateway {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Provider texts that the icon map names differently. Texts it knows as they
// are (晴, 多云, 阴, 小雨, 雷阵雨伴有冰雹, ...) need no row.
constexpr std::array kTextAliases{
    Pair{"少云", "多云"},
    Pair{"晴间多云", "多云"},
    Pair{"强阵雨", "阵雨"},
    Pair{"强雷阵雨", "雷阵雨"},
    Pair{"极端降雨", "特大暴雨"},
    Pair{"毛毛雨", "小雨"},
    Pair{"细雨", "小雨"},
    Pair{"毛毛雨/细雨", "小雨"},
    Pair{"雨", "小雨"},
    Pair{"暴雨到大暴雨", "大暴雨"},
    Pair{"大暴雨到特大暴雨", "特大暴雨"},
    Pair{"雪", "小雪"},
    Pair{"小到中雪", "小雪"},
    Pair{"中到大雪", "中雪"},
    Pair{"大到暴雪", "大雪"},
    Pair{"雨雪天气", "雨夹雪"},
    Pair{"阵雨夹雪", "雨夹雪"},
    Pair{"薄雾", "雾"},
    Pair{"大雾", "雾"},
    Pair{"浓雾", "雾"},
    Pair{"强浓雾", "雾"},
    Pair{"特强浓雾", "雾"},
};

// The rank is stored because neither the code nor the row order gives it: 56 ranks 15, above 65
// with 13. Each rank occurs once, so two different codes of the table never tie.
struct WmoRow {
  int code;
  std::string_view text;
  int severity;
};

// WMO 4677 codes as the keyless provider reports them, in rising severity.
constexpr std::array kWmo{
    WmoRow{0, "晴", 0},
    WmoRow{1, "晴", 1},
    WmoRow{2, "多云", 2},
    WmoRow{3, "阴", 3},
    WmoRow{45, "雾", 4},
    WmoRow{48, "雾", 5},
    WmoRow{51, "小雨", 6},
    WmoRow{53, "小雨", 7},
    WmoRow{55, "小雨", 8},
    WmoRow{56, "冻雨", 15},
    WmoRow{57, "冻雨", 16},
    WmoRow{61, "小雨", 9},
    WmoRow{63, "中雨", 11},
    WmoRow{65, "大雨", 13},
    WmoRow{66, "冻雨", 17},
    WmoRow{67, "冻雨", 18},
    WmoRow{71, "小雪", 19},
    WmoRow{73, "中雪", 21},
    WmoRow{75, "大雪", 23},
    WmoRow{77, "小雪", 20},
    WmoRow{80, "阵雨", 10},
    WmoRow{81, "阵雨", 12},
    WmoRow{82, "暴雨", 14},
    WmoRow{85, "阵雪", 22},
    WmoRow{86, "大雪", 24},
    WmoRow{95, "雷阵雨", 25},
    WmoRow{96, "雷阵雨伴有冰雹", 26},
    WmoRow{99, "雷阵雨伴有冰雹", 27},
};

// Clockwise from north in steps of 45 degrees; windDirectionText uses the sector number as the
// index, so the order matters.
constexpr std::array<std::string_view, 8> kDirections{"北风", "东北风", "东风", "东南风",
                                                      "南风", "西南风", "西风", "西北风"};

// Upper bounds of Beaufort 0 to 11 in metres per second (WMO).
constexpr std::array kBeaufortLimits{0.3,  1.6,  3.4,  5.5,  8.0,  10.8,
                                     13.9, 17.2, 20.8, 24.5, 28.5, 32.7};

}  // namespace

std::string normaliseWeatherText(std::string_view text) {
  // Only a whole text matches: 雨 becomes 小雨, while 中雨 passes through unchanged.
  for (const auto& [from, to] : kTextAliases)
    if (text == from) return std::string(to);
  return std::string(text);
}

std::string dayNightText(std::string_view day, std::string_view night) {
  if (night.empty() || day == night) return std::string(day);
  return std::string(day) + "转" + std::string(night);
}

std::optional<std::string_view> wmoWeatherText(int code) {
  for (const WmoRow& row : kWmo)
    if (row.code == code) return row.text;
  return std::nullopt;
}

int wmoSeverity(int code) {
  for (const WmoRow& row : kWmo)
    if (row.code == code) return row.severity;
  // Below every rank in the table, so an unknown code loses any comparison with a known one.
  return -1;
}

int dominantWmoCode(const std::vector<int>& codes) {
  std::map<int, int> hours;  // code -> how many hours
  for (int code : codes) ++hours[code];
  // The first pass looks only at codes from 45 up that hold for three hours, not necessarily in a
  // row. With seven hours of 3, three of 61 and two of 95 the answer is 61: 95 is too short, and 3
  // is not considered here.
  int best = -1;
  for (const auto& [code, count] : hours)
    if (code >= 45 && count >= 3 && (best < 0 || wmoSeverity(code) > wmoSeverity(best)))
      best = code;
  if (best >= 0) return best;
  int bestCount = 0;
  for (const auto& [code, count] : hours) {
    // The first code wins by its count alone, since bestCount starts at 0. Six hours each of 0 and
    // 3 then give 3, the more severe.
    if (count > bestCount || (count == bestCount && wmoSeverity(code) > wmoSeverity(best))) {
      best = code;
      bestCount = count;
    }
  }
  return best;
}

std::string windDirectionText(double degrees) {
  double wrapped = std::fmod(degrees, 360.0);
  // fmod keeps the sign of its argument, so -45 has to be lifted to 315 before it can give an
  // index.
  if (wrapped < 0) wrapped += 360.0;
  // Adding half a sector centres each name on its direction. 350 gives 372.5 / 45, floor 8, and
  // the remainder brings that back to 0, 北风.
  auto sector = static_cast<std::size_t>(std::floor((wrapped + 22.5) / 45.0)) % kDirections.size();
  return std::string(kDirections[sector]);
}

int beaufortNumber(double metresPerSecond) {
  int number = 0;
  for (double limit : kBeaufortLimits) {
    // A speed equal to a limit belongs to the next number: 3.4 gives 3. One that passes all twelve
    // limits leaves the loop with 12.
    if (metresPerSecond < limit) return number;
    ++number;
  }
  return number;
}

std::string windForceText(int beaufort) {
  if (beaufort < 3) return "小于3级";
  return std::to_string(beaufort) + "级";
}

std::string windScaleText(std::string_view scale) { return std::string(scale) + "级"; }

Dressing dressingFor(int high, int low) {
  // The bands follow the mean of the day's high and low, so a warm afternoon
  // after a freezing night still advises a coat.
  double mean = (high + low) / 2.0;
  // The tests run from warm to cold and the first match wins, so their order must stay. High 20
  // and low -1 have the mean 9.5 and get 冷.
  if (mean >= 29) return {"炎热", "天气炎热，宜穿短袖、短裤、薄裙等清凉透气的夏装。"};
  if (mean >= 25) return {"热", "天气较热，宜穿T恤、短裙、短裤等夏季服装。"};
  if (mean >= 21) return {"舒适", "天气舒适，宜穿长袖衬衫、薄长裤等单层服装。"};
  if (mean >= 17) return {"较舒适", "早晚稍凉，宜穿薄外套、针织衫、牛仔裤等服装。"};
  if (mean >= 10) return {"较冷", "天气较凉，宜穿夹克、风衣加毛衣等春秋服装。"};
  if (mean >= 0) return {"冷", "天气冷，宜穿棉衣、羽绒服加保暖内衣等冬装。"};
  return {"寒冷", "天气寒冷，宜穿厚羽绒服、棉帽、手套等御寒冬装。"};
}

std::optional<GbkText> toGbkText(std::string_view utf8) {
  // Four-byte sequences too: they are exactly what needs the stand-in.
  auto text = core::decodeUtf8(utf8, true);
  if (!text) return std::nullopt;
  constexpr std::size_t kReplacedKept = 4;
  GbkText out;
  std::u32string kept;
  for (char32_t c : *text) {
    if (c < 0x20 || c == 0x7F) continue;
    if (c >= 0x80) {
      std::u32string one(1, c);
      std::string gbk = platform::unicodeToGbk(one, '\0');
      // An empty result or a leading zero byte counts as having no GBK form. A real U+0000 cannot
      // be confused with that, as control characters were dropped above.
      if (gbk.empty() || gbk[0] == '\0') {
        ++out.standIns;
        // The count goes on after the list is full; StandInLog compares the two to know when to
        // end its list with dots.
        if (out.replaced.size() < kReplacedKept) out.replaced.push_back(c);
        kept += U'\u25A1';
        continue;
      }
    }
    kept.push_back(c);
  }
  out.text = core::encodeUtf8(kept);
  return out;
}

std::optional<std::string> gbkSafe(std::string_view utf8, std::string_view field) {
  auto converted = toGbkText(utf8);
  if (!converted) return std::nullopt;
  if (converted->standIns && !field.empty()) noteStandIn(field, *converted);
  return std::move(converted->text);
}

}  // namespace tw::gateway
