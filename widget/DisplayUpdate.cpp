#include "widget/DisplayUpdate.h"

#include "core/Date.h"
#include "core/IniFile.h"
#include "scene/Image.h"
#include "scene/Text.h"

namespace tw::widget {

namespace {

// GBK bytes of the texts the update writes itself.
constexpr std::string_view kInfo = "INFO";
constexpr std::string_view kUnknown = "\xce\xb4\xd6\xaa";  // 未知
constexpr std::string_view kNoData =
    "\xca\xfd\xbe\xdd\xbb\xf1\xc8\xa1\xca\xa7\xb0\xdc";  // 数据获取失败
constexpr std::string_view kMonth = "\xd4\xc2";          // 月
constexpr std::string_view kDay = "\xc8\xd5";            // 日
constexpr std::string_view kAdviceIndent = "      ";

void loadPicture(scene::Image& image, const IconMap& icons, std::string_view dataFolder,
                 const core::IniFile& cache, std::string_view key) {
  // The weather text is read with an empty default here, so a missing key
  // names picture "0", which never exists, and the picture stays as it was.
  const std::string weather = cache.readString(kInfo, key, "");
  image.loadFromFile(iconPath(dataFolder, icons.InfoToIcon(weather)));
}

std::string dateText(const core::IniFile& cache, std::string_view key, core::Date today) {
  const std::string value = cache.readString(kInfo, key, core::dateToText(today));
  return monthDayText(core::parseDate(value));
}

}  // namespace

std::string monthDayText(core::Date date) {
  return core::twoDigits(date.month) + std::string(kMonth) + core::twoDigits(date.day) +
         std::string(kDay);
}

void updateInfo(const MainElements& e, const IconMap& icons, std::string_view dataFolder,
                core::Date today) {
  const core::IniFile cache(std::string(dataFolder) + "CacheInfo.ini");

  loadPicture(*e.Image1, icons, dataFolder, cache, "weather_1");
  // The blank after the date stays even when the weekday is missing.
  const std::string date1 = dateText(cache, "date_1", today);
  e.date_1->setText(date1 + " " + cache.readString(kInfo, "week", ""));
  e.city->setText(cache.readString(kInfo, "city", kUnknown));
  e.winDu_1->setText(cache.readString(kInfo, "winDu_1", kUnknown));
  e.weather_1->setText(cache.readString(kInfo, "weather_1", kNoData));
  e.chuanYi_content->setText(std::string(kAdviceIndent) +
                             cache.readString(kInfo, "chuanYi_content", kNoData));

  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 2);
    loadPicture(*e.images[i], icons, dataFolder, cache, "weather_" + n);
    e.dates[i]->setText(dateText(cache, "date_" + n, today));
    e.winDus[i]->setText(cache.readString(kInfo, "winDu_" + n, kUnknown));
    e.weathers[i]->setText(cache.readString(kInfo, "weather_" + n, kUnknown));
  }
}

void clearForecast(const MainElements& e) {
  for (scene::Text* text : {e.date_1, e.city, e.winDu_1, e.weather_1, e.chuanYi_content})
    text->setText("");
  for (int i = 0; i < 3; ++i) {
    e.dates[i]->setText("");
    e.winDus[i]->setText("");
    e.weathers[i]->setText("");
  }
}

}  // namespace tw::widget
