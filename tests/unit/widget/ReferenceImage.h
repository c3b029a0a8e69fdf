#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Bitmap.h"
#include "platform/ImageDecoder.h"
#include "scene/raster/Snapshot.h"

namespace tw::widget::test {

using raster::writePng;

// Compares a drawing with tests/images/widget/<name>.png. Every drawing is
// also written to widget-actual/<name>.png beside the test program, to look
// at; TW_UPDATE_IMAGES=1 rewrites the reference on purpose.
struct Tolerance {
  int channel = 2;           // largest difference of a channel that counts as equal
  double maxBadShare = 0.0;  // share of pixels allowed to differ by more
};

inline std::string referencePath(const std::string& name) {
  return std::string(TW_SOURCE_DIR) + "/tests/images/widget/" + name + ".png";
}

inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& name,
                                   Tolerance tol = {}) {
  SCOPED_TRACE("reference image " + name);
  std::filesystem::create_directories("widget-actual");
  writePng(actual, "widget-actual/" + name + ".png");
  const char* update = std::getenv("TW_UPDATE_IMAGES");
  if (update && std::string(update) == "1") {
    std::string reason;
    ASSERT_TRUE(writePng(actual, referencePath(name), &reason)) << reason;
    return;
  }
  const platform::DecodeResult ref = platform::decodeImageFile(referencePath(name));
  ASSERT_EQ(ref.status, platform::DecodeStatus::Ok) << "missing reference; run with TW_UPDATE_IMAGES=1";
  ASSERT_EQ(ref.image.width, actual.width);
  ASSERT_EQ(ref.image.height, actual.height);
  size_t bad = 0;
  int worst = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    // Compare premultiplied values: colour under zero alpha does not matter.
    const uint8_t* p = &ref.image.rgba[4 * i];
    const uint32_t a = p[3];
    auto mul = [a](uint32_t c) { uint32_t t = c * a + 128; return static_cast<int>((t + (t >> 8)) >> 8); };
    const int expect[4] = {static_cast<int>(a), mul(p[0]), mul(p[1]), mul(p[2])};
    const uint32_t q = actual.pixels[i];
    const int got[4] = {static_cast<int>(q >> 24), static_cast<int>((q >> 16) & 255),
                        static_cast<int>((q >> 8) & 255), static_cast<int>(q & 255)};
    int diff = 0;
    for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(expect[c] - got[c]));
    worst = std::max(worst, diff);
    if (diff > tol.channel) ++bad;
  }
  const double share = static_cast<double>(bad) / static_cast<double>(actual.pixels.size());
  EXPECT_LE(share, tol.maxBadShare) << bad << " pixels differ by more than " << tol.channel
                                    << " (worst " << worst << ")";
}

}  // namespace tw::widget::test
