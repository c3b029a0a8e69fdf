#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::gateway {

// The texts of the forecast document, all UTF-8, all made of characters GBK
// holds. Weather texts are those the widget's icon map knows (it matches the
// beginning of a text, so "多云转晴" shows the picture of 多云).

// A provider's weather text in the form the icon map knows: 少云 and 晴间多云
// are 多云, 强阵雨 is 阵雨, the fogs are 雾, and so on. A text with no
// counterpart (霾, 热, 冷, 未知) stays as it is: it is shown truthfully, and
// the widget keeps the picture it had.
std::string normaliseWeatherText(std::string_view text);

// "晴" when day and night agree, else "晴转多云" (the day's first).
std::string dayNightText(std::string_view day, std::string_view night);

// The Chinese text of a WMO weather interpretation code (0 to 99 as the
// keyless provider uses them); nothing for a code that table does not have.
std::optional<std::string_view> wmoWeatherText(int code);

// How bad a WMO code's weather is, for choosing between hours: clear sky
// least, thunderstorms with hail most.
int wmoSeverity(int code);

// The code that describes a run of hourly WMO codes (a half day): the most
// severe fog, precipitation or thunder code among those that hold for at
// least three hours, else the most frequent code, the more severe on a tie.
// -1 for no codes.
int dominantWmoCode(const std::vector<int>& codes);

// "北风", "东北风", ... for the direction the wind comes from, in degrees
// clockwise from north (any value; 360 and -45 wrap).
std::string windDirectionText(double degrees);

// Beaufort number of a wind speed in metres per second (0 to 12).
int beaufortNumber(double metresPerSecond);

// The wind force text of a Beaufort number: "小于3级" below 3, else "N级".
std::string windForceText(int beaufort);

// The provider's wind scale ("3-4", "1") as the document writes it ("3-4级").
std::string windScaleText(std::string_view scale);

// Dressing advice: a short category and a sentence, by temperature band.
struct Dressing {
  std::string title;
  std::string text;
};
Dressing dressingFor(int high, int low);

// What stands in for a character GBK cannot hold (an emoji, a character of
// CJK Extension B such as U+20000, Korean): U+25A1 WHITE SQUARE, which GBK
// holds (A1 F5) and every Chinese font draws, and which reads as "a
// character not shown" where "?" would read as a question. One per
// character, so the reader sees that something, and how much, is missing.
inline constexpr std::string_view kGbkStandIn = "\u25A1";

// A text in the characters GBK holds.
struct GbkText {
  std::string text;
  std::size_t standIns = 0;        // characters replaced by kGbkStandIn
  std::vector<char32_t> replaced;  // the first few of them, for a log line
};

// The text with every character GBK cannot hold replaced by kGbkStandIn and
// every control character dropped (a document's values are one line each).
// Nothing when the bytes are not UTF-8.
std::optional<GbkText> toGbkText(std::string_view utf8);

// toGbkText's text. With a `field` (the provider's member name), a text that
// needed the stand-in is reported to noteStandIn, which logs it once per
// field and city and counts it for /metrics.
std::optional<std::string> gbkSafe(std::string_view utf8, std::string_view field = {});

}  // namespace tw::gateway
