#include "widget/OutlookPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/Date.h"
#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/raster/Canvas.h"
#include "widget/MonotoneCurve.h"
#include "widget/PrecipitationLine.h"

namespace tw::widget {

namespace {

using raster::Color;
using raster::HAlign;
using raster::Paint;
using raster::RectF;
using raster::VAlign;
using weather::HourForecast;
using namespace outlook;

std::string plotGbk(std::u32string_view text) { return platform::unicodeToGbk(text); }

bool wetText(const std::string& weatherGbk) {
  const std::u32string text = platform::gbkToUnicode(weatherGbk);
  return text.find(U'\u96E8') != std::u32string::npos ||  // 雨
         text.find(U'\u96EA') != std::u32string::npos;    // 雪
}

// The rows of the drawing, top to bottom, in units.
constexpr float kTitleTop = 8;
constexpr float kPictureTop = 30;
constexpr float kPictureSize = 24;
constexpr float kCurveTop = 74;
constexpr float kCurveBottom = 136;
constexpr float kBarsTop = 154;
constexpr float kBarsBottom = 196;
constexpr float kAmountTop = 197;
constexpr float kHoursTop = 212;
constexpr float kStripTop = kPlainHeight;

// The looks: the widget's panel, its orange for temperatures, a blue for water.
struct Look {
  bool highContrast = false;
  Color text = Color::argb(0xFFFAFAFA);
  Color dim = Color::argb(0xFFB8B8B8);
  Color temperature = Color::argb(0xFFEDBA36);
  Color rain = Color::argb(0xFF4A9BE8);
  Color snow = Color::argb(0xFFE8F1FF);
  Color rule = Color::argb(0x55FFFFFF);
  Color ground = Color::argb(0xE61F1F1F);
  Color frame = Color::argb(0xFAC1C1C1);
};

Look lookOf(const scene::Element& element) {
  const scene::theme::Palette p = scene::paletteOf(element);
  Look look;
  if (!p.highContrast) return look;
  // The system's colours alone: text and lines in its text colour, water in its highlight.
  look.highContrast = true;
  look.text = look.dim = look.temperature = look.frame = p.text;
  look.rain = look.snow = p.selection;
  look.rule = p.text;
  look.ground = p.ground;
  return look;
}

raster::TextStyle style(Color colour, float size, HAlign h = HAlign::Center,
                        VAlign v = VAlign::Center) {
  raster::TextStyle s;
  s.font.family = "Fixedsys";
  s.font.sizePx = size;
  s.font.bold = true;
  s.color = colour;
  s.h = h;
  s.v = v;
  s.wrap = false;
  return s;
}

std::u32string u(const std::string& gbkText) { return platform::gbkToUnicode(gbkText); }

std::u32string number(int value) {
  const std::string s = std::to_string(value);
  return std::u32string(s.begin(), s.end());
}

// "14:05" in Beijing time.
std::u32string clockText(std::int64_t unixSeconds) {
  const std::int64_t local = ((unixSeconds + 8 * 3600) % 86400 + 86400) % 86400;
  const std::string s = core::twoDigits(static_cast<int>(local / 3600)) + ":" +
                        core::twoDigits(static_cast<int>(local / 60 % 60));
  return std::u32string(s.begin(), s.end());
}

// The nearest whole number to x >= 0, ties to even, as printf rounds.
std::int64_t nearestWhole(double x) {
  auto whole = static_cast<std::int64_t>(x);
  const double rest = x - static_cast<double>(whole);
  if (rest > 0.5 || (rest == 0.5 && whole % 2 == 1)) ++whole;
  return whole;
}

// "12" from 10 mm on, "0.4" below: written by hand, as printf's "%.0f" and
// "%.1f" would, so that the program links no C formatter for two numbers.
std::u32string amountText(float mm) {
  const double value = mm > 0 ? static_cast<double>(mm) : 0.0;
  std::string s;
  if (value >= 10) {
    s = std::to_string(nearestWhole(value));
  } else {
    const std::int64_t tenths = nearestWhole(value * 10);
    s = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  }
  return std::u32string(s.begin(), s.end());
}

}  // namespace

platform::Size outlookSize(const OutlookData& data) {
  const int n = std::max<int>(static_cast<int>(data.hours.size()), 12);
  const float width = 2 * kMargin + kColumn * static_cast<float>(n);
  const float height = kPlainHeight + (data.minutes ? kStripHeight : 0);
  return {static_cast<int>(width), static_cast<int>(height)};
}

const HourForecast* firstWetHour(const std::vector<HourForecast>& hours) {
  for (const HourForecast& h : hours) {
    const bool likely = h.pop ? *h.pop >= kWetChance : (h.mm && *h.mm >= 0.1f);
    if (likely && wetText(h.weather)) return &h;
  }
  return nullptr;
}

std::string outlookSummary(const OutlookData& data) {
  const auto& hours = data.hours;
  std::string text = plotGbk(U"未来") + std::to_string(hours.size()) + plotGbk(U"小时");
  if (hours.empty()) return text;
  auto hottest = std::max_element(hours.begin(), hours.end(), [](const auto& a, const auto& b) {
    return a.temperature < b.temperature;
  });
  auto coldest = std::min_element(hours.begin(), hours.end(), [](const auto& a, const auto& b) {
    return a.temperature < b.temperature;
  });
  text += plotGbk(U" 最高") + std::to_string(hottest->temperature) + plotGbk(U"℃ ") +
          hourLabel(hottest->time) + plotGbk(U" 最低") + std::to_string(coldest->temperature) +
          plotGbk(U"℃ ") + hourLabel(coldest->time);
  if (const HourForecast* wet = firstWetHour(hours))
    text += " " + hourLabel(wet->time) + plotGbk(U"起有") + wet->weather;
  return text;
}

std::string hourItemName(const HourForecast& h) {
  std::string text =
      hourLabel(h.time) + " " + h.weather + " " + std::to_string(h.temperature) + plotGbk(U"℃");
  if (h.pop) text += plotGbk(U" 降水概率") + std::to_string(*h.pop) + "%";
  return text;
}

OutlookPlot::OutlookPlot(OutlookData data)
    : Element(scene::ElementKind::Layout, "Outlook"), data_(std::move(data)) {
  setHitTest(true);
  // Each hour a list item of its own over its column, in the hours' order.
  for (std::size_t i = 0; i < data_.hours.size(); ++i) {
    auto& item = add<scene::Element>(scene::ElementKind::Layout, "hour" + std::to_string(i + 1));
    item.setBounds(kMargin + kColumn * static_cast<float>(i), kPictureTop, kColumn,
                   kHoursTop + 14 - kPictureTop);
    item.setHitTest(false);
    item.setAccessibleRole(platform::AccessibleRole::ListItem);
    item.setAccessibleName(hourItemName(data_.hours[i]));
    item.setTabOrder(static_cast<int>(i));
  }
}

void OutlookPlot::describeAccessible(platform::AccessibleDescription& d) const {
  // The window (a list named with the summary) holds the hours itself.
  d.role = platform::AccessibleRole::None;
}

void OutlookPlot::paint(raster::Canvas& canvas) {
  const Look look = lookOf(*this);
  const RectF box = localBounds();
  // The widget's panel: its gradient and light border, opaque in high contrast.
  if (look.highContrast) {
    canvas.fillRect(box, raster::CornerRadii::all(10), Paint::solid(look.ground));
  } else {
    canvas.fillRect(box, raster::CornerRadii::all(10),
                    Paint::linear({{0.0f, Color::argb(0xF0707070)},
                                   {0.08f, Color::argb(0xF0161616)},
                                   {0.9f, Color::argb(0xF01F1F1F)},
                                   {1.0f, Color::argb(0xF0333333)}},
                                  true));
  }
  canvas.strokeRectInside(box, raster::CornerRadii::all(10), 2, Paint::solid(look.frame));

  const auto& hours = data_.hours;
  const int n = static_cast<int>(hours.size());
  canvas.drawText(u(plotGbk(U"未来") + std::to_string(n) + plotGbk(U"小时")),
                  {kMargin, kTitleTop, 120, 18}, style(look.text, 14, HAlign::Left));
  if (n == 0) {
    canvas.drawText(U"\u6682\u65E0\u9010\u5C0F\u65F6\u9884\u62A5",  // 暂无逐小时预报
                    {kMargin, 60, box.w - 2 * kMargin, 40}, style(look.dim, 12));
    return;
  }
  auto column = [&](int i) { return kMargin + kColumn * (static_cast<float>(i) + 0.5f); };

  // Highest and lowest, in the title row's right end.
  int hi = 0, lo = 0;
  for (int i = 1; i < n; ++i) {
    if (hours[static_cast<size_t>(i)].temperature > hours[static_cast<size_t>(hi)].temperature)
      hi = i;
    if (hours[static_cast<size_t>(i)].temperature < hours[static_cast<size_t>(lo)].temperature)
      lo = i;
  }
  const auto& H = hours[static_cast<size_t>(hi)];
  const auto& L = hours[static_cast<size_t>(lo)];
  canvas.drawText(
      u(plotGbk(U"最高") + std::to_string(H.temperature) + plotGbk(U"℃ ") + hourLabel(H.time) +
        plotGbk(U"  最低") + std::to_string(L.temperature) + plotGbk(U"℃ ") + hourLabel(L.time)),
      {box.w - kMargin - 260, kTitleTop, 260, 18}, style(look.dim, 12, HAlign::Right));

  // The temperature curve, scaled to its own range with a margin above and below.
  const float tMin = static_cast<float>(L.temperature), tMax = static_cast<float>(H.temperature);
  const float span = std::max(tMax - tMin, 4.0f);
  const float mid = (tMax + tMin) / 2;
  auto yOf = [&](int t) {
    return kCurveBottom -
           (static_cast<float>(t) - (mid - span / 2)) / span * (kCurveBottom - kCurveTop);
  };
  std::vector<raster::PointF> points;
  for (int i = 0; i < n; ++i)
    points.push_back({column(i), yOf(hours[static_cast<size_t>(i)].temperature)});
  // Flattened finely enough that no segment is longer than about a pixel at 2x.
  if (n >= 2)
    canvas.fillPath(strokeOutline(sampleMonotone(points, 16), 2.2f), raster::FillRule::NonZero,
                    Paint::solid(look.temperature));
  for (int i = 0; i < n; ++i) {
    const raster::PointF p = points[static_cast<size_t>(i)];
    const bool labelled = i % 3 == 0 || i == hi || i == lo;
    const float r = labelled ? 2.6f : 1.6f;
    canvas.fillEllipse({p.x - r, p.y - r, 2 * r, 2 * r}, Paint::solid(look.temperature));
    if (!labelled) continue;
    canvas.drawText(number(hours[static_cast<size_t>(i)].temperature) + U"\u00B0",
                    {p.x - 14, p.y - 19, 28, 14}, style(look.text, 11));
  }

  // Pictures and hour labels every three hours.
  for (int i = 0; i < n; i += 3) {
    const size_t k = static_cast<size_t>(i / 3);
    if (k < data_.pictures.size() && !data_.pictures[k].empty())
      canvas.drawImage(data_.pictures[k],
                       {column(i) - kPictureSize / 2, kPictureTop, kPictureSize, kPictureSize});
    canvas.drawText(u(hourLabel(hours[static_cast<size_t>(i)].time)),
                    {column(i) - 20, kHoursTop, 40, 14}, style(look.dim, 11));
  }

  // Chances as bars from a base line, their values above, the amounts below.
  canvas.fillRect({kMargin, kBarsBottom, kColumn * static_cast<float>(n), 1},
                  Paint::solid(look.rule));
  for (int i = 0; i < n; ++i) {
    const HourForecast& h = hours[static_cast<size_t>(i)];
    bool snow = false;
    {
      const std::u32string w = platform::gbkToUnicode(h.weather);
      snow = w.find(U'\u96EA') != std::u32string::npos;
    }
    const Color water = snow ? look.snow : look.rain;
    const float x = column(i);
    if (h.pop && *h.pop > 0) {
      const float height = (kBarsBottom - kBarsTop - 12) * static_cast<float>(*h.pop) / 100.0f;
      // On whole units (the columns' centres fall on halves), so at 1 its sides are sharp.
      canvas.fillRect({std::floor(x) - 6, std::round(kBarsBottom - height), 12,
                       kBarsBottom - std::round(kBarsBottom - height)},
                      raster::CornerRadii{2, 2, 0, 0}, Paint::solid(water));
      if (*h.pop >= 10)
        canvas.drawText(number(*h.pop), {x - 12, kBarsBottom - height - 12, 24, 11},
                        style(look.text, 9));
    }
    if (h.mm && *h.mm >= 0.05f)
      canvas.drawText(amountText(*h.mm), {x - 12, kAmountTop, 24, 12}, style(water, 9));
  }

  if (!data_.minutes) return;
  // The next two hours, minute by minute, with a mark at now.
  const weather::MinutePrecipitation& m = *data_.minutes;
  const float left = kMargin, right = box.w - kMargin;
  const float top = kStripTop + 20, bottom = kStripTop + 42;
  canvas.drawText(U"\u672A\u6765\u4E24\u5C0F\u65F6\u964D\u6C34",  // 未来两小时降水
                  {kMargin, kStripTop + 2, 120, 14}, style(look.text, 11, HAlign::Left));
  canvas.fillRect({left, bottom, right - left, 1}, Paint::solid(look.rule));
  const int steps = static_cast<int>(m.mm.size());
  const float w = (right - left) / static_cast<float>(steps);
  for (int i = 0; i < steps; ++i) {
    const float mm = m.mm[static_cast<size_t>(i)];
    if (mm < 0.01f) continue;
    // Rate against a heavy shower (8 mm an hour fills the strip; snow's
    // water 2 mm) on a square-root scale, so light rain, the common case,
    // still reads; a sliver for a trace.
    const bool snow = m.snow[static_cast<size_t>(i)];
    const float rate = mm * 3600.0f / static_cast<float>(m.step);
    const float full = snow ? 2.0f : 8.0f;
    const float height = std::max(2.0f, std::sqrt(std::min(1.0f, rate / full)) * (bottom - top));
    const float x0 = std::round(left + w * static_cast<float>(i));
    const float x1 = std::round(left + w * static_cast<float>(i + 1)) - 1;
    canvas.fillRect(
        {x0, std::round(bottom - height), x1 - x0, bottom - std::round(bottom - height)},
        Paint::solid(snow ? look.snow : look.rain));
  }
  const float span2 = static_cast<float>(m.end() - m.start);
  const float nowX = left + (right - left) * static_cast<float>(data_.now - m.start) / span2;
  if (nowX >= left && nowX <= right) {
    canvas.fillRect({std::round(nowX), top - 2, 1, bottom - top + 4}, Paint::solid(look.text));
    canvas.drawText(U"\u73B0\u5728", {std::max(left, nowX - 20), bottom + 3, 40, 12},
                    style(look.text, 9, nowX - 20 < left ? HAlign::Left : HAlign::Center));  // 现在
  }
  if (nowX - left > 44)
    canvas.drawText(clockText(m.start), {left, bottom + 3, 40, 12},
                    style(look.dim, 9, HAlign::Left));
  canvas.drawText(clockText(m.end()), {right - 40, bottom + 3, 40, 12},
                  style(look.dim, 9, HAlign::Right));
  // Our own sentence at this moment: the provider's was true when it was made.
  weather::NextHours minutesOnly;
  minutesOnly.minutely = m;
  if (auto line = precipitationLine(minutesOnly, data_.now))
    canvas.drawText(u(line->text), {left + 120, kStripTop + 2, right - left - 120, 14},
                    style(look.text, 11, HAlign::Right));
}

}  // namespace tw::widget
