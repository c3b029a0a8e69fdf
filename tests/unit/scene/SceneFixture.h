#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/headless/HeadlessUiHost.h"
#include "scene/Background.h"
#include "scene/Layout.h"
#include "scene/Rectangle.h"
#include "scene/Scene.h"

namespace tw::scene::test {

using platform::Point;
using platform::headless::HeadlessUiHost;
using platform::headless::HeadlessWindow;

inline raster::Paint solid(uint32_t argb) {
  return raster::Paint::solid(raster::Color::argb(argb));
}

// A scene in its own window on the in-memory desktop, shown at (300, 200).
class SceneTest : public ::testing::Test {
 protected:
  explicit SceneTest(platform::Size size = {100, 80}) {
    platform::WindowOptions options;
    options.size = size;
    options.position = {300, 200};
    scene = std::make_unique<Scene>(host, options);
  }
  ~SceneTest() override { scene.reset(); }

  HeadlessWindow& window() { return static_cast<HeadlessWindow&>(scene->window()); }
  void show() {
    scene->show();
    EXPECT_GT(window().presentCount(), 0);
  }
  Point at(int x, int y) { return HeadlessUiHost::toScreen(window(), {x, y}); }

  HeadlessUiHost host;
  std::unique_ptr<Scene> scene;
};

}  // namespace tw::scene::test
