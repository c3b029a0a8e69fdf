// The widget window: its element tree, the tool strip's showing, fade-in,
// hover and clicks, dragging and the lock, on the in-memory desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/Error.h"
#include "scene/FloatAnimation.h"
#include "scene/GlyphCheckBox.h"
#include "scene/Image.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "scene/raster/Path.h"
#include "tests/unit/widget/WidgetFixture.h"
#include "widget/StripGlyphs.h"

namespace tw::widget::test {
namespace {

using scene::GlyphCheckBox;

// GoogleTest builds a new fixture object for each test, so window position, lock, focus and
// recorded refreshes never carry over from one test to the next.
class WindowTest : public WidgetTest {
 protected:
  WindowTest() { showUpdated(); }
  // The image is stored row by row, kFormWidth pixels to a row, with alpha in the top byte of each
  // pixel. Nothing checks the range: an x of kFormWidth or more would read from the following row.
  uint8_t alphaAt(int x, int y) { return window().image().pixels[y * kFormWidth + x] >> 24; }
  // Reads the visibility flag, not the opacity, so a strip that is still nearly transparent at the
  // start of its fade counts as shown.
  bool stripShown() { return el().Tiptools->visible(); }
};

// Positions are absolute in the window, not relative to the parent: btnClose stands at y 63
// although its strip starts at y 57. The visible column is the element's own flag, which is why
// the buttons say true while Tiptools, which holds them, says false.
TEST_F(WindowTest, ElementsStandWhereTheWindowPutsThem) {
  struct Case {
    const char* name;
    float x, y, w, h;  // window position and size
    bool hit;
    bool visible;
  } cases[] = {
      {"Root1", 0, 0, 291, 312, false, true},
      {"Layout1", 0, 0, 291, 312, false, true},
      {"Rectangle1", 60, 39, 196, 258, false, true},
      {"Rectangle2", 60, 137, 196, 34, false, true},
      {"Image1", 1, 2, 128, 128, false, true},
      {"date_1", 130, 43, 124, 18, false, true},
      {"city", 129, 61, 126, 25, false, true},
      {"winDu_1", 129, 86, 126, 26, false, true},
      {"weather_1", 129, 110, 136, 20, false, true},
      {"chuanYi_content", 74, 185, 167, 92, false, false},
      {"Rectangle3", 255, 52, 32, 105, true, true},
      {"Rectangle4", 61, 171, 194, 116, false, true},
      {"date_2", 63, 174, 64, 20, false, true},
      {"date_3", 126, 174, 64, 20, false, true},
      {"date_4", 189, 174, 64, 20, false, true},
      {"winDu_2", 63, 246, 64, 20, false, true},
      {"winDu_3", 126, 246, 64, 20, false, true},
      {"winDu_4", 189, 246, 64, 20, false, true},
      {"Image2", 70, 194, 50, 50, false, true},
      {"Image3", 133, 194, 50, 50, false, true},
      {"Image4", 196, 194, 50, 50, false, true},
      {"weather_2", 63, 266, 64, 20, false, true},
      {"weather_3", 126, 266, 64, 20, false, true},
      {"weather_4", 189, 266, 64, 20, false, true},
      {"Tiptools", 264, 57, 24, 96, true, false},
      {"btnClose", 264, 63, 24, 13, true, true},
      {"btnRefresh", 264, 82, 24, 17, true, true},
      {"btnConfig", 264, 107, 24, 16, true, true},
      {"btmAbout", 264, 129, 24, 18, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Element* e = form->vxScene1().find(c.name);
    // An assertion that ends the test, because the checks below dereference the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->scenePosition(), (scene::PointF{c.x, c.y}));
    EXPECT_EQ(e->size(), (scene::PointF{c.w, c.h}));
    EXPECT_EQ(e->hitTest(), c.hit);
    EXPECT_EQ(e->visible(), c.visible);
  }
  // Rectangle3 is the bridge from panel to strip. It must be drawn very faintly instead of hidden,
  // since only pixels with some alpha take the pointer.
  EXPECT_FLOAT_EQ(el().Rectangle3->opacity(), 0.01f);
  // The strip rests at full opacity, not at the fade's start value, so its first showing is opaque
  // until the fade's delay is over.
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 1.0f);
  EXPECT_FALSE(form->locked());
}

// Only the last four entries of the tab chain are compared, so the stops before the strip can
// change without breaking this test.
TEST_F(WindowTest, StripButtonsHaveTheirTabOrderHintsAndFadeIn) {
  std::vector<std::string> chain;
  el().Tiptools->setVisible(true);
  for (scene::Element* e : form->vxScene1().tabChain()) chain.push_back(e->name());
  // After the forecast's read-only stops, the strip top to bottom.
  const std::vector<std::string> strip(chain.end() - 4, chain.end());
  EXPECT_EQ(strip, (std::vector<std::string>{"btnClose", "btnRefresh", "btnConfig", "btmAbout"}));
  EXPECT_EQ(el().btnClose->hint(), gbk(U"关闭"));
  EXPECT_EQ(el().btnRefresh->hint(), gbk(U"刷新"));
  EXPECT_EQ(el().btnConfig->hint(), gbk(U"设置"));
  // The about button has an empty hint, and the hover test accordingly expects no tooltip over it.
  EXPECT_EQ(el().btmAbout->hint(), "");
  const scene::FloatAnimation& fade = *el().FloatAnimationShow;
  EXPECT_EQ(fade.parent(), el().Tiptools);
  EXPECT_EQ(fade.delayMs(), 200);
  EXPECT_EQ(fade.durationMs(), 300);
  EXPECT_FLOAT_EQ(fade.startValue(), 0);
  EXPECT_FLOAT_EQ(fade.stopValue(), 0.95f);
  // The fade is started by the strip becoming visible, so code that shows the strip needs only to
  // set its visibility.
  EXPECT_TRUE(fade.triggerOnShown());
}

TEST_F(WindowTest, TheBridgeTakesThePointerAndTheMarginDoesNot) {
  EXPECT_GT(alphaAt(260, 100), 0);  // the gap between panel and strip
  // Rectangle3 starts at 255, 52 and measures 32 by 105, so 286, 156 is its last pixel.
  EXPECT_GT(alphaAt(286, 156), 0);  // the bridge's far corner, strip hidden
  // At opacity 0.01 a full alpha of 255 comes down to about 2.55: above zero, so the pointer is
  // taken, but far below what the eye notices.
  EXPECT_LT(alphaAt(260, 100), 8);  // yet it looks empty
  EXPECT_EQ(alphaAt(30, 300), 0);
  // Two pixels past the bridge's last column, 286, where the window must be fully transparent
  // again.
  EXPECT_EQ(alphaAt(289, 100), 0);
}

TEST_F(WindowTest, MovingFromThePanelStraightRightKeepsTheStripShown) {
  EXPECT_FALSE(stripShown());
  // The rows cross the strip at different places: 60 above the close button, 100 between refresh
  // and settings, 140 on the about button.
  for (int y : {60, 100, 140}) {
    SCOPED_TRACE(y);
    // Goes pixel by pixel, because a single transparent column on the way would count as leaving
    // the window and hide the strip. The assertion stops at the first such x instead of reporting
    // every later one.
    for (int x = 150; x <= 286; ++x) {
      moveTo(x, y);
      ASSERT_TRUE(stripShown()) << "at x " << x;
    }
    moveTo(289, y);  // off the bridge: a transparent pixel
    EXPECT_FALSE(stripShown());
  }
}

TEST_F(WindowTest, FadeInAtFirstAndLaterShowings) {
  moveTo(150, 100);
  ASSERT_TRUE(stripShown());
  // Animation steps come every 33 ms, so 198 ms is six steps and still short of the 200 ms delay.
  host.advance(198);  // inside the delay: the first showing is fully opaque
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 1.0f);
  // The seventh step falls at 231 ms, 31 ms into the 300 ms fade. A linear run to 0.95 gives about
  // 0.1 there, under the 0.15 limit.
  host.advance(33);  // the first step after the delay drops near 0
  EXPECT_LT(el().Tiptools->opacity(), 0.15f);
  // Now 330 ms after the showing and 130 ms into the fade; a linear run gives about 0.41, so both
  // bounds leave room.
  host.advance(99);
  EXPECT_GT(el().Tiptools->opacity(), 0.2f);
  EXPECT_LT(el().Tiptools->opacity(), 0.95f);
  // Delay and fade take 500 ms together, and 630 ms have passed.
  host.advance(300);
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 0.95f);

  moveTo(30, 300);  // leave
  EXPECT_FALSE(stripShown());
  // The second showing keeps the 0.95 left by the first fade during the delay, unlike the first
  // one, which began at 1.0.
  moveTo(150, 100);
  host.advance(198);
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 0.95f);
  host.advance(400);
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 0.95f);
}

TEST_F(WindowTest, LeavingShortlyAfterEnteringLeavesTheStopOpacity) {
  moveTo(150, 100);
  // Leaves at 100 ms, within the delay, before the fade has changed the opacity at all. Hiding the
  // strip must still end the animation at its stop value and release its timer.
  host.advance(100);
  moveTo(30, 300);
  EXPECT_FALSE(stripShown());
  host.advance(66);
  EXPECT_FLOAT_EQ(el().Tiptools->opacity(), 0.95f);
  EXPECT_EQ(host.runningTimers(), 0u);  // idle again
  // Showing a shown strip does not restart the fade.
  moveTo(150, 100);
  host.advance(300);
  // About 100 ms into the fade the opacity is partway up, so a drop caused by a second mouse-enter
  // could be seen.
  const float mid = el().Tiptools->opacity();
  form->CMMouseEnter();
  host.advance(33);
  EXPECT_GE(el().Tiptools->opacity(), mid);
}

// The rows pair with x 275, which lies inside all four buttons. An empty tooltip text means that
// no tooltip may appear.
struct ButtonCase {
  const char* name;
  int y;  // a window row on the button
  std::u32string tooltip;
};
const ButtonCase kButtons[] = {{"btnClose", 69, U"关闭"},
                               {"btnRefresh", 90, U"刷新"},
                               {"btnConfig", 115, U"设置"},
                               {"btmAbout", 138, U""}};

TEST_F(WindowTest, HoverChecksEachButtonAndShowsItsTooltip) {
  for (const ButtonCase& b : kButtons) {
    SCOPED_TRACE(b.name);
    // The cast is unchecked and relies on every name in kButtons belonging to a GlyphCheckBox.
    auto* button = static_cast<GlyphCheckBox*>(form->vxScene1().find(b.name));
    // Starts on the panel so that the button is really entered on the next move, whatever the
    // previous round left behind.
    moveTo(200, b.y);
    moveTo(275, b.y);
    EXPECT_TRUE(button->checked());
    // Three steps make only 99 ms, so the fourth, at 132 ms, is the first one past the end of the
    // transition.
    host.advance(132);  // the 100 ms transition, on the 33 ms animation steps
    EXPECT_EQ(button->glyphColor(), GlyphCheckBox::kChecked);
    host.advance(600);
    if (b.tooltip.empty()) {
      EXPECT_FALSE(window().tooltip().has_value());
    } else {
      ASSERT_TRUE(window().tooltip().has_value());
      EXPECT_EQ(window().tooltip()->text, b.tooltip);
    }
    // Going back to the panel must uncheck the button and dim its glyph, though the strip itself
    // stays shown.
    moveTo(200, b.y);
    EXPECT_FALSE(button->checked());
    host.advance(132);
    EXPECT_EQ(button->glyphColor(), GlyphCheckBox::kUnchecked);
  }
}

// The close button is clicked last, because its action closes the form and hides the window the
// other clicks need.
TEST_F(WindowTest, ClicksRunEachButtonsActionThenUncheckIt) {
  int configs = 0, abouts = 0, closes = 0;
  form->onConfigClick = [&] { ++configs; };
  form->onAboutClick = [&] { ++abouts; };
  form->onFormClose = [&] { ++closes; };
  const std::string before = el().weather_1->text();

  moveTo(275, 90);
  host.click(at(275, 90));
  EXPECT_NE(el().weather_1->text(), before);
  const std::string progress = el().weather_1->text();
  const std::string head = gbk(U"更新中");
  ASSERT_TRUE(progress.starts_with(head));
  // stoi stops at the first character that is no digit, so a text with "17%..." after the head
  // yields 17.
  const int n = std::stoi(progress.substr(head.size()));
  EXPECT_GE(n, 5);
  EXPECT_LE(n, 49);
  EXPECT_TRUE(progress.ends_with("%..."));
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].dataFolder, data.path());
  // The click inverted the hover highlight: the glyph dims until the pointer moves.
  EXPECT_FALSE(el().btnRefresh->checked());
  host.advance(150);
  EXPECT_EQ(el().btnRefresh->glyphColor(), GlyphCheckBox::kUnchecked);
  EXPECT_TRUE(el().btnRefresh->focused());
  // One pixel of movement within the same button is enough to bring the highlight back.
  moveTo(276, 90);
  EXPECT_TRUE(el().btnRefresh->checked());

  host.click(at(275, 115));
  host.click(at(275, 138));
  EXPECT_EQ(configs, 1);
  EXPECT_EQ(abouts, 1);
  EXPECT_EQ(closes, 0);
  // The clicks so far were presses on the strip, and none of them may have started a drag.
  EXPECT_EQ(window().position(), (Point{400, 200}));

  host.click(at(275, 69));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(form->closed());
  EXPECT_FALSE(window().visible());
  EXPECT_TRUE(host.quitRequested());
}

TEST_F(WindowTest, AFailedShutdownLeavesTheWindowOpenWithOneErrorBox) {
  int attempts = 0;
  // Throws on the first call only, so the same handler serves both the failed and the successful
  // shutdown.
  form->onFormClose = [&] {
    if (++attempts == 1) throw core::Error("Unable to write to weatherConfig.ini");
  };
  moveTo(275, 69);
  host.click(at(275, 69));
  EXPECT_FALSE(form->closed());
  EXPECT_TRUE(window().visible());
  EXPECT_FALSE(host.quitRequested());
  ASSERT_EQ(host.messageBoxes().size(), 1u);
  // The box shows the exception's text with a full stop added.
  EXPECT_EQ(host.messageBoxes()[0].text, U"Unable to write to weatherConfig.ini.");
  // A close request of the system runs the same shutdown, which works now.
  window().events().onCloseRequest();
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(form->closed());
  EXPECT_TRUE(host.quitRequested());
}

TEST_F(WindowTest, SpaceAndEnterPressAFocusedButtonLeavingItsHighlightToThePointer) {
  int configs = 0;
  form->onConfigClick = [&] { ++configs; };
  moveTo(275, 115);
  host.click(at(275, 115));
  ASSERT_EQ(configs, 1);
  ASSERT_TRUE(el().btnConfig->focused());
  // The mouse click ran the action and inverted the hover highlight, so the key presses start from
  // an unchecked button and must leave it so.
  ASSERT_FALSE(el().btnConfig->checked());
  host.key(platform::Key::Space);
  EXPECT_EQ(configs, 2);
  host.key(platform::Key::Enter);
  EXPECT_EQ(configs, 3);
  EXPECT_FALSE(el().btnConfig->checked());
  // Tab walks the strip top to bottom: settings, then about.
  host.key(platform::Key::Tab);
  EXPECT_TRUE(el().btmAbout->focused());
}

TEST_F(WindowTest, ADisabledRefreshButtonTakesNoPointer) {
  // Puts the form in the state of a running refresh, which disables the button, without starting a
  // worker.
  form->refreshStarted();
  const std::string before = el().weather_1->text();
  moveTo(275, 90);
  host.click(at(275, 90));
  host.advance(700);
  EXPECT_EQ(el().weather_1->text(), before);
  EXPECT_FALSE(el().btnRefresh->checked());
  EXPECT_FALSE(window().tooltip().has_value());
  EXPECT_EQ(window().position(), (Point{400, 200}));  // the press landed on the strip
  form->refreshEnded();
  // The pointer moves by a pixel after the button is enabled again, so that the button gets a
  // fresh pointer event before the click.
  moveTo(276, 90);
  host.click(at(276, 90));
  EXPECT_NE(el().weather_1->text(), before);
}

// Three drags of 30 right and 20 up add up to 90 and 60 for each mouse button. The right button's
// round starts where the left one ended, hence the start position read inside the loop.
TEST_F(WindowTest, DraggingThePanelWithEitherButtonMovesTheWindow) {
  for (auto button : {platform::MouseButton::Left, platform::MouseButton::Right}) {
    SCOPED_TRACE(button == platform::MouseButton::Left ? "left" : "right");
    const Point start = window().position();
    // On a text, the band and the big picture alike: they let the pointer through.
    for (Point p : {Point{150, 120}, Point{100, 150}, Point{40, 40}}) {
      // Computed anew for each drag, since the window has moved since the last one.
      const Point from = at(p.x, p.y);
      host.drag(from, {from.x + 30, from.y - 20}, button);
    }
    EXPECT_EQ(window().position(), (Point{start.x + 90, start.y - 60}));
  }
}

TEST_F(WindowTest, PressesThatMoveNothing) {
  moveTo(150, 100);
  // Counts presses that went through to whatever lies beneath the widget. The widget must swallow
  // presses on the bridge and the strip even though they do nothing.
  const int below = host.pressesBelow();
  // The gap over the bridge, the strip between two buttons and on its edge.
  for (Point p : {Point{256, 100}, Point{260, 100}, Point{263, 100}, Point{275, 79}, Point{275, 60},
                  Point{275, 150}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    const Point from = at(p.x, p.y);
    host.drag(from, {from.x + 40, from.y + 40});
    EXPECT_EQ(window().position(), (Point{400, 200}));
  }
  EXPECT_EQ(host.pressesBelow(), below);
  // A transparent margin pixel acts on what lies below the widget.
  host.drag(at(30, 300), {at(30, 300).x + 40, at(30, 300).y});
  EXPECT_EQ(window().position(), (Point{400, 200}));
  EXPECT_EQ(host.pressesBelow(), below + 1);
}

TEST_F(WindowTest, TheLockKeepsTheWindowInPlaceButTheStripWorks) {
  int configs = 0;
  form->onConfigClick = [&] { ++configs; };
  // The lock stops drags with both mouse buttons but not clicks on the strip.
  form->setLocked(true);
  EXPECT_TRUE(form->locked());
  host.drag(at(150, 120), {at(150, 120).x + 50, at(150, 120).y + 50}, platform::MouseButton::Right);
  host.drag(at(150, 120), {at(150, 120).x + 50, at(150, 120).y + 50});
  EXPECT_EQ(window().position(), (Point{400, 200}));
  moveTo(275, 115);
  host.click(at(275, 115));
  EXPECT_EQ(configs, 1);
  // The big picture's transparent corner is no part of the window.
  const int below = host.pressesBelow();
  host.click(at(1, 2));
  EXPECT_EQ(host.pressesBelow(), below + 1);

  form->setLocked(false);
  // Unlocking takes effect at once: the same drag now moves the window from 400, 200 to 450, 250.
  host.drag(at(150, 120), {at(150, 120).x + 50, at(150, 120).y + 50});
  EXPECT_EQ(window().position(), (Point{450, 250}));
}

// Each report of a refresh worker, as the window shows it.
TEST_F(WindowTest, RefreshReportsReachTheirElementsAndTimers) {
  showUpdated();
  // The form hands out only a weak handle. The strong reference taken here must be dropped before
  // the expiry check at the end.
  std::shared_ptr<weather::RefreshUi> ui = form->refreshUi().lock();
  ASSERT_NE(ui, nullptr);
  const std::string cached = el().weather_1->text();
  // Gives the percentage shown, or -1 if the text is no progress message, which then fails every
  // lower bound below.
  auto progress = [this] {
    const std::string text = el().weather_1->text();
    const std::string updating = gbk(U"更新中");
    if (!text.starts_with(updating) || !text.ends_with("%...")) return -1;
    return std::atoi(text.substr(updating.size()).c_str());
  };

  // Two hours, unlike any interval the reports set, so a change made by them is visible.
  form->Timer2.setInterval(7200000);
  form->Timer2.setEnabled(true);
  ui->refreshStarted();
  EXPECT_FALSE(el().btnRefresh->enabled());
  EXPECT_FALSE(form->Timer2.enabled());
  EXPECT_EQ(el().weather_1->text(), cached);  // RefreshInfo showed the first progress
  ui->cityFound(gbk(U"杭州"));
  // The ranges follow each other without overlap: 5 to 49 at the start, 50 to 79 once the city is
  // known, 80 to 99 with the forecast. The number shown can therefore only rise.
  EXPECT_GE(progress(), 50);
  EXPECT_LE(progress(), 79);
  ui->forecastFetched();
  EXPECT_GE(progress(), 80);
  EXPECT_LE(progress(), 99);
  // The argument is in minutes: 5 * 60 * 1000 gives the 300000 ms expected of Timer2.
  ui->refreshSucceeded(5);
  EXPECT_TRUE(form->Timer2.enabled());
  EXPECT_EQ(form->Timer2.interval(), 300000u);
  EXPECT_TRUE(form->Timer1.enabled());
  // Success alone does not free the button; that is left to refreshEnded(), which follows a
  // failure as well.
  EXPECT_FALSE(el().btnRefresh->enabled());
  ui->refreshEnded();
  EXPECT_TRUE(el().btnRefresh->enabled());
  host.advance(100);  // Timer1: the cached weather again
  EXPECT_EQ(el().weather_1->text(), cached);
  EXPECT_FALSE(form->Timer1.enabled());

  ui->refreshStarted();
  ui->refreshFailed();
  // A failure sets the retry to 30 seconds and leaves Timer1 off, so the message is not replaced
  // by the cached weather.
  EXPECT_EQ(el().weather_1->text(), gbk(U"失败,30秒后重试..."));
  EXPECT_TRUE(form->Timer2.enabled());
  EXPECT_EQ(form->Timer2.interval(), 30000u);
  EXPECT_FALSE(form->Timer1.enabled());
  ui->refreshEnded();
  EXPECT_TRUE(el().btnRefresh->enabled());

  ui.reset();
  std::weak_ptr<weather::RefreshUi> handle = form->refreshUi();
  // With the form gone the handle expires, which is how a late report can tell that there is no
  // window left.
  form.reset();
  EXPECT_TRUE(handle.expired());
}

TEST_F(WindowTest, TheRefreshTimerStartsARefreshAtEachPeriod) {
  form->refreshFailed();
  // A marker text that no refresh produces, so any report shows as a change.
  el().weather_1->setText("x");
  host.advance(29999);
  EXPECT_EQ(el().weather_1->text(), "x");
  host.advance(1);
  EXPECT_TRUE(el().weather_1->text().starts_with(gbk(U"更新中")));
  EXPECT_EQ(refreshes.size(), 1u);
}

TEST_F(WindowTest, ARealRefreshAgainstADeadServiceShowsTheFailureAndRetries) {
  // Destroyed first, because the assignment below would otherwise build the new form while the old
  // one still lives on the same host.
  form.reset();
  WidgetSettings dead{data.path(), "127.0.0.1:1", "127.0.0.1:1"};
  form = std::make_unique<TFormMain>(host, nullptr, dead, Point{400, 200});
  form->loadIconMap();
  showUpdated();
  data.write("weatherConfig.ini", "[CONFIG]\r\ncity=" + gbk(U"北京") + "\r\n");
  form->RefreshInfo();
  // The worker ends on its own thread; its effects wait in the host's queue.
  for (int i = 0; i < 1000 && weather::runningRefreshes() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 1000 waits of 10 ms, so a stuck worker fails here instead of
  // hanging the test.
  ASSERT_EQ(weather::runningRefreshes(), 0);
  // Runs the worker's queued reports on this thread; the window shows none of them before this
  // call.
  host.pump();
  EXPECT_EQ(el().weather_1->text(), gbk(U"失败,30秒后重试..."));
  EXPECT_TRUE(el().btnRefresh->enabled());
  EXPECT_TRUE(form->Timer2.enabled());
  EXPECT_EQ(form->Timer2.interval(), 30000u);
  EXPECT_FALSE(form->Timer1.enabled());
}

}  // namespace
}  // namespace tw::widget::test

namespace tw::widget::test {
namespace {

// The buttons fit a glyph by its outline's bounds, so the outline handed to
// them must span exactly the glyph's own box.
TEST(StripButtonGlyphs, OutlineBoundsAreTheGlyphBoxes) {
  // Width and height come from each glyph's own constants, so a path and its declared box must be
  // changed together.
  struct Case {
    const char* name;
    std::string_view path;
    double w, h;
  } cases[] = {{"close", close_glyph::kPath, close_glyph::kWidth, close_glyph::kHeight},
               {"refresh", refresh_glyph::kPath, refresh_glyph::kWidth, refresh_glyph::kHeight},
               {"config", config_glyph::kPath, config_glyph::kWidth, config_glyph::kHeight},
               {"about", about_glyph::kPath, about_glyph::kWidth, about_glyph::kHeight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const raster::RectF b = stripGlyph(c.path).bounds();
    // The origin matters as much as the size: an outline starting away from 0, 0 would sit off
    // centre in its button.
    EXPECT_NEAR(b.x, 0, 0.05);
    EXPECT_NEAR(b.y, 0, 0.05);
    EXPECT_NEAR(b.w, c.w, 0.05);
    EXPECT_NEAR(b.h, c.h, 0.05);
  }
}

}  // namespace
}  // namespace tw::widget::test

namespace tw::widget::test {
namespace {

class IdleTest : public WidgetTest {
 protected:
  IdleTest() { showUpdated(); }
};

// An idle widget composes nothing and runs no timer of its own: it wakes up
// only for the refresh timers and while the strip fades or a glyph changes colour.
TEST_F(IdleTest, NothingComposesOrTicksWhileNothingChanges) {
  // Taken as a baseline, since showing the window has composed already; only the difference
  // counts.
  const int composes = form->vxScene1().composeCount();
  host.advance(5000);
  EXPECT_EQ(form->vxScene1().composeCount(), composes);
  EXPECT_EQ(host.runningTimers(), 0u);

  moveTo(150, 220);
  host.advance(1000);  // the fade-in has ended
  const int afterFade = form->vxScene1().composeCount();
  // Shows that the counter does move when the strip fades, without which the equal counts would
  // prove nothing.
  EXPECT_GT(afterFade, composes);
  host.advance(5000);
  EXPECT_EQ(form->vxScene1().composeCount(), afterFade);
  EXPECT_EQ(host.runningTimers(), 0u);
}

}  // namespace
}  // namespace tw::widget::test
