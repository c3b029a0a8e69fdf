// The widget as it looks, drawn from the template cache: without the tool
// strip and with it shown after its fade-in.

#include <gtest/gtest.h>

#include "scene/GlyphCheckBox.h"
#include "tests/unit/widget/ReferenceImage.h"
#include "tests/unit/widget/WidgetFixture.h"

namespace tw::widget::test {
namespace {

// Text edges may differ by a little with the font build; shapes must not.
constexpr Tolerance kTolerance{3, 0.002};

TEST_F(WidgetTest, TW_NATIVE_FACES(ReferenceImageOfTheTemplateCache)) {
  showUpdated();
  form->vxScene1().render();
  expectMatchesReference(window().image(), "widget", kTolerance);
}

TEST_F(WidgetTest, TW_NATIVE_FACES(ReferenceImageWithTheStripShown)) {
  showUpdated();
  moveTo(150, 220);
  host.advance(600);
  form->vxScene1().render();
  expectMatchesReference(window().image(), "widget-strip", kTolerance);
}

TEST_F(WidgetTest, TW_NATIVE_FACES(ReferenceImageWithAHoveredButtonAndALongWeatherText)) {
  showUpdated();
  form->refreshFailed();
  moveTo(275, 90);
  host.advance(600);
  form->vxScene1().render();
  expectMatchesReference(window().image(), "widget-hover", kTolerance);
}

TEST_F(WidgetTest, TW_NATIVE_FACES(ReferenceImageWithTheFocusGlow)) {
  showUpdated();
  form->onConfigClick = [] {};
  moveTo(275, 115);
  host.click(at(275, 115));
  moveTo(150, 220);  // off the button: unchecked, dim, but still focused
  host.advance(600);
  form->vxScene1().render();
  expectMatchesReference(window().image(), "widget-focus", kTolerance);
}

// The hotkey's keyboard: the strip shown with the ring on the settings button.
TEST_F(WidgetTest, TW_NATIVE_FACES(ReferenceImageWithTheKeyboardOnTheStrip)) {
  showUpdated();
  form->takeKeyboard();
  form->vxScene1().setFocus(el().btnConfig);
  host.advance(600);
  form->vxScene1().render();
  expectMatchesReference(window().image(), "widget-keyboard", kTolerance);
}

TEST_F(WidgetTest, TW_NATIVE_FACES(ReferenceImageInHighContrast)) {
  platform::Appearance look;
  look.highContrast = true;  // the default colours are High Contrast Black's
  host.setAppearance(look);
  showUpdated();
  moveTo(150, 220);
  host.advance(600);
  form->vxScene1().render();
  expectMatchesReference(window().image(), "widget-high-contrast", kTolerance);
}

}  // namespace
}  // namespace tw::widget::test
