#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/Installer.h"
#include "core/Settings.h"
#include "dialogs/Dialogs.h"
#include "dialogs/FormAbout.h"
#include "dialogs/FormConfig.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/headless/HeadlessDesktop.h"
#include "platform/headless/HeadlessUiHost.h"
#include "scene/DropDownList.h"
#include "scene/Element.h"
#include "scene/Scene.h"
#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"
#include "widget/UnitMain.h"

namespace tw::dialogs::test {

using platform::Point;
using platform::headless::HeadlessUiHost;
using platform::headless::HeadlessWindow;

using tw::test::gbk;

// A fresh data folder with the installed templates, removed at the end.
class TempDataFolder {
 public:
  TempDataFolder() { core::installDataFiles(path()); }
  const std::string& path() const { return folder_.path(); }
  std::string settingsFile() const { return folder_.file("weatherConfig.ini"); }
  std::string readSettings() const {
    return platform::fs::readFile(settingsFile()).value_or("<unreadable>");
  }
  // Sets one [CONFIG] key (GBK value).
  void set(std::string_view key, std::string_view value) const {
    core::IniFile(settingsFile()).writeString(core::kConfigSection, key, value);
  }
  std::string get(std::string_view key) const {
    return core::IniFile(settingsFile()).readString(core::kConfigSection, key, "<missing>");
  }

 private:
  tw::test::TempFolder folder_{"tw-dialogs"};
};

// The widget at (400, 200) on the in-memory desktop, shown, with the dialogs
// installed on its buttons; on a screen of `scale` when one is given.
class DialogTest : public ::testing::Test {
 protected:
  explicit DialogTest(float scale = 1) {
    host.setScale(scale);
    form = std::make_unique<widget::TFormMain>(
        host, &desktop, widget::WidgetSettings{data.path(), {}, {}}, Point{400, 200});
    form->today = [] { return core::Date{2026, 12, 16}; };
    form->show();
    host.pump();
  }
  ~DialogTest() override {
    about.reset();
    config.reset();
    form.reset();
  }

  // A settings dialog as the settings button makes it, shown without its
  // modal loop so that a test can act on it step by step.
  TfConfig& openConfig() {
    config = std::make_unique<TfConfig>(*form);
    config->window().show();
    config->scene().render();
    host.pump();
    return *config;
  }
  TfAbout& openAbout() {
    about = std::make_unique<TfAbout>(*form, &desktop);
    about->window().show();
    about->scene().render();
    host.pump();
    return *about;
  }

  static HeadlessWindow& headless(platform::HostWindow& w) {
    return static_cast<HeadlessWindow&>(w);
  }
  HeadlessWindow& widgetWindow() { return headless(form->window()); }

  // The centre of an element in screen pixels.
  static Point centreOf(scene::Element& e, platform::HostWindow& w) {
    const scene::PointF p = e.scenePosition();
    const float s = w.scale();
    return HeadlessUiHost::toScreen(headless(w), {static_cast<int>((p.x + e.width() / 2) * s),
                                                  static_cast<int>((p.y + e.height() / 2) * s)});
  }
  void clickOn(scene::Element& e, platform::HostWindow& w) {
    host.movePointer(centreOf(e, w));
    host.click(centreOf(e, w));
    host.pump();
  }
  // The open drop-down list's popup window, or null.
  HeadlessWindow* popupWindow() {
    for (HeadlessWindow* w : host.windows())
      if (w->options().popup && w->visible()) return w;
    return nullptr;
  }
  // Opens a drop-down list with a click and picks a row of its popup.
  // Rows beyond the first eight need scrolling and are not reached here.
  void pickRow(scene::DropDownList& list, platform::HostWindow& w, int row) {
    clickOn(list, w);
    HeadlessWindow* popup = popupWindow();
    ASSERT_NE(popup, nullptr);
    const float s = popup->scale();
    const Point at{static_cast<int>(20 * s),
                   static_cast<int>((1 + row * scene::DropDownList::kRowHeight + 5) * s)};
    host.movePointer(*popup, at);
    host.click(*popup, at);
    host.pump();
  }

  TempDataFolder data;
  HeadlessUiHost host;
  platform::HeadlessDesktop desktop;
  std::unique_ptr<widget::TFormMain> form;
  std::unique_ptr<TfConfig> config;
  std::unique_ptr<TfAbout> about;
};

}  // namespace tw::dialogs::test
