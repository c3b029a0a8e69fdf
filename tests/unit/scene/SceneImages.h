#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "scene/raster/Snapshot.h"
#include "tests/support/ReferenceImage.h"

namespace tw::scene::test {

// Compares a drawing with tests/images/scene/<name>.png, allowing `channel`
// of difference per channel on at most `maxBadShare` of the pixels; drawings
// are written to scene-actual/.
inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& name,
                                   int channel = 2, double maxBadShare = 0.002) {
  testsupport::expectMatchesReference(actual, "scene", name, {channel, maxBadShare});
}

// Stacks images top to bottom, left-aligned, on a transparent ground.
inline platform::Bitmap stack(const std::vector<platform::Bitmap>& parts) {
  int w = 0, h = 0;
  for (const auto& p : parts) {
    w = std::max(w, p.width);
    h += p.height;
  }
  platform::Bitmap sheet(w, h);
  int y0 = 0;
  for (const auto& p : parts) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) sheet.at(x, y0 + y) = p.at(x, y);
    y0 += p.height;
  }
  return sheet;
}

}  // namespace tw::scene::test
