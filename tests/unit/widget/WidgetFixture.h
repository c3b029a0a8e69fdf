#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Installer.h"
#include "platform/Gbk.h"
#include "platform/headless/HeadlessUiHost.h"
#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"
#include "widget/UnitMain.h"

namespace tw::widget::test {

using platform::Point;
using platform::headless::HeadlessUiHost;
using platform::headless::HeadlessWindow;

using tw::test::gbk;

// A fresh data folder with the installed templates (settings, cache, icon
// map, the 31 pictures), removed at the end of the test.
class DataFolder : public tw::test::TempFolder {
 public:
  DataFolder() : TempFolder("tw-widget") { core::installDataFiles(path()); }
};

// The widget window on the in-memory desktop at (400, 200), drawn from the
// template cache on a fixed "today" of 2026-12-16, shown.
class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest() {
    form = std::make_unique<TFormMain>(host, nullptr, WidgetSettings{data.path()}, Point{400, 200});
    form->today = [] { return core::Date{2026, 12, 16}; };
    // Refreshes are recorded here instead of reaching out to the network.
    form->startWorker = [this](const weather::RefreshSettings& s) { refreshes.push_back(s); };
    form->loadIconMap();
  }
  ~WidgetTest() override { form.reset(); }

  const MainElements& el() const { return form->elements(); }
  HeadlessWindow& window() { return static_cast<HeadlessWindow&>(form->window()); }
  void showUpdated() {
    form->updateInfo();
    form->show();
    host.pump();
  }
  Point at(int x, int y) { return HeadlessUiHost::toScreen(window(), {x, y}); }
  void moveTo(int x, int y) { host.movePointer(window(), {x, y}); }

  DataFolder data;
  HeadlessUiHost host;
  std::unique_ptr<TFormMain> form;
  std::vector<weather::RefreshSettings> refreshes;
};

}  // namespace tw::widget::test
