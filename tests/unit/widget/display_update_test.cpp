// The redraw from the cache: what each element shows, the defaults of missing
// keys, and how a bad value stops the update.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/Error.h"
#include "scene/Image.h"
#include "scene/Text.h"
#include "scene/raster/Image.h"
#include "tests/unit/widget/WidgetFixture.h"
#include "widget/DisplayUpdate.h"

namespace tw::widget::test {
namespace {

class DisplayUpdateTest : public WidgetTest {
 protected:
  // The picture of icon `n` as the icon files hold it.
  raster::Image icon(int n) {
    return *raster::loadImage(data.file("icons/" + std::to_string(n) + ".png"));
  }
  static bool samePicture(const raster::Image& a, const raster::Image& b) {
    return a.width() == b.width() && a.height() == b.height() && a.pixels() == b.pixels();
  }
  static std::string text(const scene::Text* t) { return t->text(); }
  // The cache file from UTF-8 lines.
  void writeCache(std::u32string_view content) { data.write("CacheInfo.ini", gbk(content)); }
};

TEST(MonthDayText, MonthAndDayWithLeadingZerosAndNoYear) {
  struct Case {
    core::Date date;
    std::u32string shown;
  } cases[] = {
      {{2010, 8, 10}, U"08月10日"}, {{2026, 12, 1}, U"12月01日"}, {{1, 1, 1}, U"01月01日"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(core::dateToText(c.date));
    EXPECT_EQ(monthDayText(c.date), gbk(c.shown));
  }
}

TEST_F(DisplayUpdateTest, TheTemplateCacheFillsEveryElement) {
  form->updateInfo();
  EXPECT_TRUE(samePicture(el().Image1->picture(), icon(3)));
  EXPECT_EQ(text(el().date_1), gbk(U"08月10日 星期一"));
  EXPECT_EQ(text(el().city), gbk(U"北京"));
  EXPECT_EQ(text(el().winDu_1), gbk(U"31℃~23℃"));
  EXPECT_EQ(text(el().weather_1), gbk(U"多云转晴"));
  EXPECT_EQ(
      text(el().chuanYi_content),
      gbk(U"      天气炎热，建议着短衫、短裙、短裤、薄型T恤衫、敞领短袖棉衫等清凉夏季服装。"));
  EXPECT_FALSE(el().chuanYi_content->visible());
  const int pictures[3] = {1, 8, 3};
  const char32_t* dates[3] = {U"08月11日", U"08月12日", U"08月13日"};
  const char32_t* ranges[3] = {U"31℃~23℃", U"29℃~23℃", U"30℃~23℃"};
  const char32_t* weathers[3] = {U"晴转阴", U"阴转多云", U"多云"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("day " + std::to_string(i + 2));
    EXPECT_TRUE(samePicture(el().images[i]->picture(), icon(pictures[i])));
    EXPECT_EQ(text(el().dates[i]), gbk(dates[i]));
    EXPECT_EQ(text(el().winDus[i]), gbk(ranges[i]));
    EXPECT_EQ(text(el().weathers[i]), gbk(weathers[i]));
  }
}

TEST_F(DisplayUpdateTest, ACacheWithoutInfoShowsTheDefaultsAndKeepsThePictures) {
  form->updateInfo();
  for (std::u32string_view content :
       {std::u32string_view(U"[OTHER]\r\ncity=上海\r\n"), std::u32string_view(U"")}) {
    SCOPED_TRACE(content.empty() ? "empty file" : "no [INFO]");
    writeCache(content);
    form->updateInfo();
    EXPECT_TRUE(samePicture(el().Image1->picture(), icon(3)));
    EXPECT_EQ(text(el().date_1), gbk(U"12月16日 "));
    EXPECT_EQ(text(el().city), gbk(U"未知"));
    EXPECT_EQ(text(el().winDu_1), gbk(U"未知"));
    EXPECT_EQ(text(el().weather_1), gbk(U"数据获取失败"));
    EXPECT_EQ(text(el().chuanYi_content), gbk(U"      数据获取失败"));
    const int pictures[3] = {1, 8, 3};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("day " + std::to_string(i + 2));
      EXPECT_TRUE(samePicture(el().images[i]->picture(), icon(pictures[i])));
      EXPECT_EQ(text(el().dates[i]), gbk(U"12月16日"));
      EXPECT_EQ(text(el().winDus[i]), gbk(U"未知"));
      EXPECT_EQ(text(el().weathers[i]), gbk(U"未知"));
    }
  }
  // A missing file reads like an empty one.
  std::filesystem::remove(data.file("CacheInfo.ini"));
  form->updateInfo();
  EXPECT_EQ(text(el().city), gbk(U"未知"));
}

TEST_F(DisplayUpdateTest, DatesAndWeekdaysAsShown) {
  struct Case {
    std::u32string cache;
    std::u32string date1;
  } cases[] = {
      {U"[INFO]\r\ndate_1=2010-8-10\r\n", U"08月10日 "},           // week missing: the blank stays
      {U"[INFO]\r\ndate_1=2010-8-10\r\nweek=\r\n", U"08月10日 "},  // week empty
      {U"[INFO]\r\ndate_1=2010-08-09\r\nweek=星期一\r\n", U"08月09日 星期一"},
      {U"[INFO]\r\ndate_1=2012-2-29\r\nweek=星期三\r\n", U"02月29日 星期三"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gbk(c.cache));
    writeCache(c.cache);
    form->updateInfo();
    EXPECT_EQ(text(el().date_1), gbk(c.date1));
  }
}

TEST_F(DisplayUpdateTest, LightToModerateRainOnDayThreeShowsPictureNine) {
  writeCache(U"[INFO]\r\ndate_1=2010-8-10\r\nweather_3=小到中雨\r\n");
  form->updateInfo();
  EXPECT_TRUE(samePicture(el().images[1]->picture(), icon(9)));
  EXPECT_EQ(text(el().weathers[1]), gbk(U"小到中雨"));
}

TEST_F(DisplayUpdateTest, AWeatherWithoutPictureKeepsThePictureShownBefore) {
  writeCache(U"[INFO]\r\nweather_1=晴\r\n");
  form->updateInfo();
  ASSERT_TRUE(samePicture(el().Image1->picture(), icon(1)));
  writeCache(U"[INFO]\r\nweather_1=雨\r\n");
  form->updateInfo();
  EXPECT_TRUE(samePicture(el().Image1->picture(), icon(1)));
  EXPECT_EQ(text(el().weather_1), gbk(U"雨"));
  // A picture file that does not decode is passed over the same way.
  data.write("icons/1.png", "not a picture");
  writeCache(U"[INFO]\r\nweather_1=多云\r\nweather_2=晴\r\n");
  form->updateInfo();
  EXPECT_TRUE(samePicture(el().Image1->picture(), icon(3)));
  EXPECT_EQ(el().images[0]->picture().width(), 1);  // still the empty start picture
}

TEST_F(DisplayUpdateTest, AnInvalidDateStopsTheUpdateThereWithOneErrorBox) {
  form->updateInfo();
  writeCache(U"[INFO]\r\nweather_1=晴\r\ndate_1=2010-2-30\r\ncity=上海\r\nweather_2=阴\r\n");
  form->vxScene1().dispatch([&] { form->updateInfo(); });
  // The step before the date ran; everything after it kept its content.
  EXPECT_TRUE(samePicture(el().Image1->picture(), icon(1)));
  EXPECT_EQ(text(el().date_1), gbk(U"08月10日 星期一"));
  EXPECT_EQ(text(el().city), gbk(U"北京"));
  EXPECT_EQ(text(el().weathers[0]), gbk(U"晴转阴"));
  EXPECT_TRUE(samePicture(el().images[0]->picture(), icon(1)));
  ASSERT_EQ(host.messageBoxes().size(), 1u);
  EXPECT_EQ(host.messageBoxes()[0].text, U"'2010-2-30' is not a valid date.");
  EXPECT_EQ(host.messageBoxes()[0].icon, platform::BoxIcon::Stop);
  EXPECT_EQ(host.messageBoxes()[0].caption, U"岚鹊 - 天气预报");
}

TEST_F(DisplayUpdateTest, BadDatesOfEachDayFailAtTheirOwnStep) {
  struct Case {
    std::string key;
    std::string value;
    std::string message;
  } cases[] = {
      {"date_1", "", "'' is not a valid date"},
      {"date_1", "2010/8/10", "'2010/8/10' is not a valid date"},
      {"date_2", "tomorrow", "'tomorrow' is not a valid date"},
      {"date_4", "2010-13-1", "'2010-13-1' is not a valid date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    data.write("CacheInfo.ini",
               "[INFO]\r\n" + c.key + "=" + c.value + "\r\nweather_4=" + gbk(U"晴") + "\r\n");
    try {
      form->updateInfo();
      ADD_FAILURE() << "no error";
    } catch (const core::Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // date_4 failed after day 4's picture was loaded, before its texts.
  EXPECT_TRUE(samePicture(el().images[2]->picture(), icon(1)));
}

TEST_F(DisplayUpdateTest, APictureThatExistsButCannotBeOpenedIsAnError) {
  // A folder where the picture should be opens for nobody, the superuser included.
  std::filesystem::remove(data.file("icons/3.png"));
  std::filesystem::create_directory(data.file("icons/3.png"));
  try {
    form->updateInfo();
    ADD_FAILURE() << "no error";
  } catch (const core::Error& error) {
    EXPECT_TRUE(std::string(error.what())
                    .starts_with("Cannot open file \"" + data.path() + "icons\\3.png\"."))
        << error.what();
  }
  EXPECT_EQ(text(el().date_1), gbk(U"2010年8月2日"));  // stopped at the first step
}

TEST_F(DisplayUpdateTest, APictureWithoutReadPermissionIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits do not deny reading on Windows";
#else
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
#endif
  std::filesystem::permissions(data.file("icons/3.png"), std::filesystem::perms::none);
  EXPECT_THROW(form->updateInfo(), core::Error);
  EXPECT_EQ(text(el().date_1), gbk(U"2010年8月2日"));
}

TEST_F(DisplayUpdateTest, TheRedrawTimerFiresOnceAndIsDisarmedEvenWhenTheUpdateFails) {
  showUpdated();
  writeCache(U"[INFO]\r\ndate_1=2010-2-30\r\n");
  form->Timer1.setEnabled(true);
  host.advance(99);
  EXPECT_TRUE(host.messageBoxes().empty());
  host.advance(1);
  EXPECT_EQ(host.messageBoxes().size(), 1u);
  EXPECT_FALSE(form->Timer1.enabled());
  host.advance(1000);
  EXPECT_EQ(host.messageBoxes().size(), 1u);
}

}  // namespace
}  // namespace tw::widget::test
