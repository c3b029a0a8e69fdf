/*
 * Renders the dialogs in several states and compares the pictures with stored references, picked
 * by the name given to expectMatchesReference(). What shapes a picture from the start, the stored
 * settings or the appearance, is set before the dialog opens. Pointer and key steps follow on the
 * open dialog, and the image is taken last.
 */
#include "DialogFixture.h"
#include "DialogImages.h"
#include "scene/DropDownList.h"
#include "scene/NumberBox.h"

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
  // 1 + 2 * 19 + 5 = 44 goes past two rows of 19 and into the third, so the pointer rests on 天津.
  host.movePointer(*popup, {30, 1 + 2 * 19 + 5});
  host.pump();
  // The list is a window of its own, so the picture is put together from both windows.
  expectMatchesReference(screenOf({&headless(config->window()), popup}), "config_open");
}

TEST_F(DialogTest, TW_NATIVE_FACES(AboutDialogImage)) {
  openAbout();
  expectMatchesReference(about->scene().image(), "about");
}

platform::Appearance highContrastBlack() {
  platform::Appearance look;
  look.highContrast = true;  // the default colours are High Contrast Black's
  return look;
}

// The focus ring around the interval box as the keyboard gave it the focus,
// with Alt held so that the access keys show.
TEST_F(DialogTest, TW_NATIVE_FACES(SettingsDialogFromTheKeyboardImage)) {
  openConfig();
  // Four stops: the two check boxes, the hotkey box, then the interval box.
  for (int i = 0; i < 4; ++i) host.key(platform::Key::Tab);
  ASSERT_EQ(config->scene().focused(), static_cast<scene::Element*>(config->editInterval));
  platform::KeyEvent alt{platform::Key::Alt};
  alt.alt = true;
  host.key(alt);
  expectMatchesReference(config->scene().image(), "config_keyboard");
}

TEST_F(DialogTest, TW_NATIVE_FACES(SettingsDialogInHighContrastImage)) {
  host.setAppearance(highContrastBlack());
  openConfig();
  expectMatchesReference(config->scene().image(), "config_high_contrast");
}

TEST_F(DialogTest, TW_NATIVE_FACES(AboutDialogInHighContrastImage)) {
  host.setAppearance(highContrastBlack());
  openAbout();
  expectMatchesReference(about->scene().image(), "about_high_contrast");
}

}  // namespace
}  // namespace tw::dialogs::test
