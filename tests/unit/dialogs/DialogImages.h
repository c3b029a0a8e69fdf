#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/ImageDecoder.h"
#include "platform/headless/HeadlessUiHost.h"
#include "scene/raster/Blend.h"
#include "scene/raster/Snapshot.h"

namespace tw::dialogs::test {

// Compares a drawing with tests/images/dialogs/<name>.png, allowing `channel`
// of difference per channel on at most `maxBadShare` of the pixels. Each
// drawing is also written to dialogs-actual/<name>.png beside the test
// program; TW_UPDATE_IMAGES=1 rewrites the reference on purpose.
inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& name, int channel = 2,
                                   double maxBadShare = 0.002) {
  SCOPED_TRACE("reference image " + name);
  const std::string reference = std::string(TW_SOURCE_DIR) + "/tests/images/dialogs/" + name + ".png";
  std::filesystem::create_directories("dialogs-actual");
  raster::writePng(actual, "dialogs-actual/" + name + ".png");
  const char* update = std::getenv("TW_UPDATE_IMAGES");
  if (update && std::string(update) == "1") {
    std::string reason;
    ASSERT_TRUE(raster::writePng(actual, reference, &reason)) << reason;
    return;
  }
  const platform::DecodeResult ref = platform::decodeImageFile(reference);
  ASSERT_EQ(ref.status, platform::DecodeStatus::Ok) << "missing reference; run with TW_UPDATE_IMAGES=1";
  ASSERT_EQ(ref.image.width, actual.width);
  ASSERT_EQ(ref.image.height, actual.height);
  size_t bad = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    // Premultiplied values are compared: colour under zero alpha does not matter.
    const uint8_t* p = &ref.image.rgba[4 * i];
    const uint32_t a = p[3];
    auto mul = [a](uint32_t c) { uint32_t t = c * a + 128; return static_cast<int>((t + (t >> 8)) >> 8); };
    const int expect[4] = {static_cast<int>(a), mul(p[0]), mul(p[1]), mul(p[2])};
    const uint32_t q = actual.pixels[i];
    const int got[4] = {static_cast<int>(q >> 24), static_cast<int>((q >> 16) & 255),
                        static_cast<int>((q >> 8) & 255), static_cast<int>(q & 255)};
    int diff = 0;
    for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(expect[c] - got[c]));
    if (diff > channel) ++bad;
  }
  EXPECT_LE(static_cast<double>(bad) / static_cast<double>(actual.pixels.size()), maxBadShare)
      << bad << " pixels differ by more than " << channel;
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
