#pragma once

#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/headless/HeadlessUiHost.h"
#include "scene/raster/Snapshot.h"
#include "scene/raster/Stack.h"
#include "tests/support/ReferenceImage.h"

namespace tw::dialogs::test {

// Compares a drawing with tests/images/dialogs/<name>.png, allowing `channel`
// of difference per channel on at most `maxBadShare` of the pixels; drawings
// are written to dialogs-actual/.
inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& name,
                                   int channel = 2, double maxBadShare = 0.002) {
  testsupport::expectMatchesReference(actual, "dialogs", name, {channel, maxBadShare});
}

// What the screen shows of these windows: their presented images stacked in
// the given order (bottom first) on a transparent ground that just holds them.
inline platform::Bitmap screenOf(
    const std::vector<const platform::headless::HeadlessWindow*>& windows) {
  std::vector<raster::PlacedImage> placed;
  for (const auto* w : windows) placed.push_back({w->position(), &w->image()});
  return raster::stackImages(placed);
}

}  // namespace tw::dialogs::test
