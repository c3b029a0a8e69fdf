#include "DialogFixture.h"
#include "DialogImages.h"
#include "scene/DropDownList.h"

namespace tw::dialogs::test {
namespace {

TEST_F(DialogTest, TW_NATIVE_FACES(SettingsDialogImage)) {
  openConfig();
  expectMatchesReference(config->scene().image(), "config");
}

TEST_F(DialogTest, TW_NATIVE_FACES(SettingsDialogWithAStoredCityImage)) {
  data.set("city", gbk(U"北京"));
  data.set("isLocked", "1");
  data.set("hotKey", "11");
  openConfig();
  expectMatchesReference(config->scene().image(), "config_city");
}

TEST_F(DialogTest, TW_NATIVE_FACES(SettingsDialogWithTheProvinceListOpenImage)) {
  openConfig();
  clickOn(*config->StringComboBox1, config->window());
  HeadlessWindow* popup = popupWindow();
  ASSERT_NE(popup, nullptr);
  host.movePointer(*popup, {30, 1 + 2 * 19 + 5});
  host.pump();
  expectMatchesReference(screenOf({&headless(config->window()), popup}), "config_open");
}

TEST_F(DialogTest, TW_NATIVE_FACES(AboutDialogImage)) {
  openAbout();
  expectMatchesReference(about->scene().image(), "about");
}

}  // namespace
}  // namespace tw::dialogs::test
