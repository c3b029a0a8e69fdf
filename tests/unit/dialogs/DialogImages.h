#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/headless/HeadlessUiHost.h"
#include "scene/raster/Blend.h"
#include "scene/raster/Snapshot.h"
#include "tests/support/ReferenceImage.h"

namespace tw::dialogs::test {

// Compares a drawing with tests/images/dialogs/<name>.png, allowing `channel`
// of difference per channel on at most `maxBadShare` of the pixels; drawings
// are written to dialogs-actual/.
inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& name, int channel = 2,
                                   double maxBadShare = 0.002) {
  testsupport::expectMatchesReference(actual, "dialogs", name, {channel, maxBadShare});
}

// What the screen shows of these windows: their presented images stacked in
// the given order (bottom first) on a transparent ground that just holds them.
inline platform::Bitmap screenOf(const std::vector<const platform::headless::HeadlessWindow*>& windows) {
  int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  for (const auto* w : windows) {
    left = std::min(left, w->position().x);
    top = std::min(top, w->position().y);
    right = std::max(right, w->position().x + w->image().width);
    bottom = std::max(bottom, w->position().y + w->image().height);
  }
  platform::Bitmap screen(right - left, bottom - top);
  for (const auto* w : windows) {
    const platform::Bitmap& img = w->image();
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        raster::blend::over(screen.at(w->position().x - left + x, w->position().y - top + y), img.at(x, y));
  }
  return screen;
}

}  // namespace tw::dialogs::test
