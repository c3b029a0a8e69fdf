#include "widget/UnitMain.h"

#include <algorithm>
#include <utility>

#include "core/IniFile.h"
#include "platform/Gbk.h"
#include "platform/ProxySettings.h"
#include "scene/Element.h"
#include "scene/ErrorBox.h"
#include "scene/GlyphCheckBox.h"
#include "scene/PopupMenu.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "widget/AccessibleWidget.h"
#include "widget/DesktopIntegration.h"
#include "widget/DisplayUpdate.h"
#include "widget/RefreshSchedule.h"

namespace tw::widget {

TFormMain* FormMain = nullptr;

namespace {

platform::WindowOptions formOptions(platform::Point position) {
  platform::WindowOptions options;
  options.caption = platform::gbkToUnicode(scene::applicationTitle());
  options.size = {kFormWidth, kFormHeight};
  options.position = position;
  return options;
}

}  // namespace

TFormMain::TFormMain(platform::UiHost& host, platform::Desktop* desktop,
                     const WidgetSettings& settings, platform::Point position)
    : Timer1(host, kRedrawDelayMs, false),
      Timer2(host, 0, false),
      Timer3(host, kTrimPeriodMs, false),
      TimerResume(host, kResumeRefreshDelayMs, false),
      TimerExtras(host, 1000, false),
      host_(host),
      desktop_(desktop),
      settings_(settings),
      scene_(std::make_unique<scene::Scene>(host, formOptions(position))),
      refreshUi_(this) {
  e_ = buildMainScene(*scene_);
  x_ = buildExtrasElements(e_);
  describeWidget(e_, x_);
  nextHours_ = std::make_unique<NextHoursPart>(*scene_, e_, x_, icons_, settings_.dataFolder,
                                               [this] { return clockSeconds(); });

  scene_->onSceneEnter = [this] { CMMouseEnter(); };
  scene_->onSceneLeave = [this] { CMMouseLeave(); };
  scene_->onClose = [this] { close(); };
  scene_->onUnhandledKey = [this](platform::KeyEvent key) { return keyPressed(key); };
  scene_->onKeyboardLost = [this] { leaveKeyboardMode(); };

  wireStripButton(*e_.btnClose, &TFormMain::btnCloseClick);
  wireStripButton(*e_.btnRefresh, &TFormMain::btnRefreshClick);
  wireStripButton(*e_.btnConfig, &TFormMain::btnConfigClick);
  wireStripButton(*e_.btmAbout, &TFormMain::btmAboutClick);

  for (scene::Timer* t : {&Timer1, &Timer2, &Timer3, &TimerResume, &TimerExtras})
    t->setErrorOwner(&window());
  TimerExtras.setOnTimer([this] { TimerExtrasTimer(); });
  Timer1.setOnTimer([this] { Timer1Timer(); });
  Timer2.setOnTimer([this] { Timer2Timer(); });
  TimerResume.setOnTimer([this] { TimerResumeTimer(); });
  startWorker = [this](const weather::RefreshSettings& refresh) {
    weather::startRefresh(host_, refreshUi_.weak(), refresh);
  };

  if (!FormMain) FormMain = this;
}

TFormMain::~TFormMain() {
  if (FormMain == this) FormMain = nullptr;
  // Workers still holding a handle find it expired from here on.
  refreshUi_.reset();
}

void TFormMain::wireStripButton(scene::GlyphCheckBox& button, void (TFormMain::*click)()) {
  // The checked state is the hover highlight: every movement over the button
  // sets it, leaving clears it. A click inverts it after the action, so the
  // glyph dims until the pointer moves again.
  scene::GlyphCheckBox* b = &button;
  button.onMouseMove = [b](scene::PointF) { b->setChecked(true); };
  button.onMouseLeave = [b] { b->setChecked(false); };
  button.onClick = [this, click] { (this->*click)(); };
}

void TFormMain::show() {
  window().show();
  scene_->render();
}

void TFormMain::close() {
  if (closed_ || closing_) return;
  // A shutdown that fails leaves the window open and closable again; its
  // error goes to the caller's handler boundary like any other.
  closing_ = true;
  try {
    if (onFormClose) onFormClose();
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
  closed_ = true;
  window().hide();
  host_.quit();
}

void TFormMain::setLocked(bool locked) { e_.Root1->setHitTest(locked); }

bool TFormMain::locked() const { return e_.Root1->hitTest(); }

void TFormMain::setRefreshInterval(int intervalMinutes) {
  Timer2.setInterval(refreshPeriodMs(intervalMinutes));
}

void TFormMain::applySettings(const SavedSettings& saved, std::string_view executablePath) {
  if (desktop_) {
    if (saved.autoRun) {
      writeAutostart(*desktop_, executablePath);
    } else {
      deleteAutostart(*desktop_);
    }
  }
  setLocked(saved.locked);
  setRefreshInterval(saved.intervalMinutes);
  editHotKey(*this, hotKeyCode(saved.hotKey));
}

void TFormMain::loadIconMap() { icons_.load(settings_.dataFolder); }

void TFormMain::updateInfo() {
  widget::updateInfo(e_, icons_, settings_.dataFolder, today());
  nameForecast(e_);
  extras_ = weather::loadExtras(core::IniFile(settings_.dataFolder + "CacheInfo.ini"));
  showExtras();
  nextHours_->load();
}

void TFormMain::showExtras() {
  const std::int64_t now = clockSeconds();
  widget::showExtras(x_, extras_, now);
  // A warning not told before is spoken at once, whatever refresh brought it.
  if (newWarnings(extras_, now, warningsTold_))
    x_.warningText->raiseAccessibleEvent(platform::AccessibleEvent::Alert);
  TimerExtras.setEnabled(false);
  if (auto next = nextExtrasChange(extras_, now)) {
    // A second past the moment, and at least hourly, so a clock set forward
    // meanwhile is caught up with.
    const std::int64_t ms = std::clamp<std::int64_t>((*next - now) * 1000 + 1000, 1000, 3600000);
    TimerExtras.setInterval(static_cast<uint32_t>(ms));
    TimerExtras.setEnabled(true);
  }
}

void TFormMain::TimerExtrasTimer() {
  showExtras();
  // The outlook's button leaves the air tag its place while the tag shows.
  nextHours_->show();
}

void TFormMain::clearForecast() {
  widget::clearForecast(e_);
  nameForecast(e_);
}

void TFormMain::RefreshInfo() {
  // Whatever starts a refresh after a wake-up (Timer2 overdue, a click) serves it.
  resumeRefreshDue_ = false;
  showProgress(5, 49);
  weather::RefreshSettings refresh;
  refresh.dataFolder = settings_.dataFolder;
  refresh.forecastHost = settings_.forecastHost;
  refresh.locationHost = settings_.locationHost;
  // Read afresh for every refresh, so a changed setting applies to the next one.
  refresh.http.proxy = platform::systemProxySettings();
  startWorker(refresh);
}

void TFormMain::resumed() {
  resumeRefreshDue_ = true;
  // Arming an armed timer changes nothing: resumes told twice make one refresh.
  TimerResume.setEnabled(true);
}

// ---- the keyboard ----------------------------------------------------------------

void TFormMain::takeKeyboard(scene::Element* at) {
  keyboardMode_ = true;
  e_.Tiptools->setVisible(true);
  scene_->setFocusVisible(true);
  if (at) {
    scene_->setFocus(at);
    return;
  }
  const auto chain = scene_->tabChain();
  if (!chain.empty()) scene_->setFocus(chain.front());
}

void TFormMain::leaveKeyboardMode() {
  if (!keyboardMode_) return;
  keyboardMode_ = false;
  scene_->setFocus(nullptr);
  scene_->setFocusVisible(false);
  if (!scene_->pointerInside()) e_.Tiptools->setVisible(false);
}

void TFormMain::giveKeyboardBack() {
  leaveKeyboardMode();
  if (desktop_) desktop_->returnActivation(window());
}

bool TFormMain::keyPressed(platform::KeyEvent key) {
  using platform::Key;
  if (key.key == Key::Escape) {
    giveKeyboardBack();
    return true;
  }
  if (key.key == Key::Menu || (key.key == Key::F10 && key.shift)) {
    if (!keyboardMode_) takeKeyboard();
    openActionMenu();
    return true;
  }
  if (keyboardMode_ && (key.key == Key::Up || key.key == Key::Down || key.key == Key::Left ||
                        key.key == Key::Right)) {
    // The arrows read the forecast and the strip one stop at a time, as Tab does.
    scene_->focusNext(key.key == Key::Up || key.key == Key::Left);
    return true;
  }
  if (key.key == Key::Tab && !keyboardMode_) {
    // The first Tab in the widget goes on from a pressed button, or starts
    // at the strip's first one.
    scene::Element* at = scene_->focused();
    if (at && at->parent() == e_.Tiptools) {
      keyboardMode_ = true;
      return false;
    }
    takeKeyboard();
    return true;
  }
  return false;
}

void TFormMain::openActionMenu() {
  scene::Element* at = scene_->focused();
  if (!at || at->parent() != e_.Tiptools) at = e_.btnClose;
  const scene::PointF p = at->scenePosition();
  // Each item runs its button's own click handler, as a press on the button does.
  auto item = [](std::u32string_view text, scene::GlyphCheckBox* button) {
    return scene::PopupMenu::Item{platform::unicodeToGbk(text), button->effectivelyEnabled(),
                                  [button] {
                                    if (button->onClick) button->onClick();
                                  }};
  };
  // Right-aligned with the strip, below the button, in the strip's order.
  const float left = e_.Tiptools->scenePosition().x + e_.Tiptools->width() -
                     static_cast<float>(scene::PopupMenu::kWidth);
  scene::PopupMenu::Item outlook{platform::unicodeToGbk(U"未来24小时"),
                                 nextHours_->outlookAvailable(),
                                 [this] { nextHours_->openOutlook(); }};
  scene::PopupMenu::open(
      *scene_, {left, p.y + at->height() + 2},
      {item(U"关闭", e_.btnClose), item(U"刷新", e_.btnRefresh), item(U"设置", e_.btnConfig),
       item(U"关于", e_.btmAbout), std::move(outlook)});
}

// ---- handlers ------------------------------------------------------------------

void TFormMain::CMMouseEnter() {
  // Showing a shown strip changes nothing, so the fade-in does not restart.
  e_.Tiptools->setVisible(true);
}

void TFormMain::CMMouseLeave() {
  // The strip stays while the widget has the keyboard.
  if (!keyboardMode_) e_.Tiptools->setVisible(false);
  nextHours_->pointerLeft();
}

void TFormMain::btnCloseClick() { close(); }

void TFormMain::btnRefreshClick() {
  // What the user asked for is spoken when it arrives; timed refreshes are not.
  refreshAskedByUser_ = true;
  RefreshInfo();
}

void TFormMain::btnConfigClick() {
  if (onConfigClick) onConfigClick();
}

void TFormMain::btmAboutClick() {
  if (onAboutClick) onAboutClick();
}

void TFormMain::Timer1Timer() {
  // One redraw per arming, whether or not it succeeds.
  Timer1.setEnabled(false);
  const bool speak = std::exchange(refreshAskedByUser_, false);
  updateInfo();
  if (speak) e_.city->raiseAccessibleEvent(platform::AccessibleEvent::LiveRegionChange);
}

void TFormMain::Timer2Timer() { RefreshInfo(); }

void TFormMain::TimerResumeTimer() {
  TimerResume.setEnabled(false);
  // A refresh that runs now brings the forecast of the wake-up, or its retry does.
  if (resumeRefreshDue_ && refreshesRunning_ == 0) RefreshInfo();
  resumeRefreshDue_ = false;
}

// ---- weather::RefreshUi ----------------------------------------------------------

void TFormMain::showProgress(int lo, int hi) {
  showFailureLine(e_, false);
  e_.weather_1->setText(progressText(drawProgress(lo, hi)));
}

void TFormMain::armRefreshTimer(uint32_t periodMs) {
  Timer2.setInterval(periodMs);
  Timer2.setEnabled(true);
}

void TFormMain::refreshStarted() {
  ++refreshesRunning_;
  e_.btnRefresh->setEnabled(false);
  Timer2.setEnabled(false);
}

void TFormMain::cityFound(const std::string&) { showProgress(50, 79); }

void TFormMain::forecastFetched() { showProgress(80, 99); }

void TFormMain::refreshSucceeded(int intervalMinutes) {
  armRefreshTimer(refreshPeriodMs(intervalMinutes));
  Timer1.setEnabled(true);
}

void TFormMain::refreshFailed() {
  armRefreshTimer(kRetryPeriodMs);
  // The failure text stays until the next refresh shows its first progress.
  e_.weather_1->setText(std::string(kRefreshFailedText));
  showFailureLine(e_, true);
  if (std::exchange(refreshAskedByUser_, false))
    e_.weather_1->raiseAccessibleEvent(platform::AccessibleEvent::LiveRegionChange);
}

void TFormMain::refreshEnded() {
  if (refreshesRunning_ > 0) --refreshesRunning_;
  e_.btnRefresh->setEnabled(true);
}

}  // namespace tw::widget
