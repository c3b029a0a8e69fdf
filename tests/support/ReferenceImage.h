#pragma once

// Comparison of drawings with the reference images under tests/images/<area>/,
// shared by the test programs of every layer that draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Bitmap.h"
#include "platform/ImageDecoder.h"
#include "scene/raster/Snapshot.h"
#include "tests/support/SourceDir.h"

// Texts are drawn with the faces each platform has (DejaVu Sans and
// WenQuanYi Micro Hei here, Tahoma and the system's Chinese face on Windows),
// so references of drawings with text hold for the native build only.
#ifdef _WIN32
#define TW_NATIVE_FACES(name) DISABLED_##name
#else
#define TW_NATIVE_FACES(name) name
#endif

namespace tw::testsupport {

struct Tolerance {
  int channel = 2;           // largest difference of a channel that counts as equal
  double maxBadShare = 0.0;  // share of pixels allowed to differ by more
};

inline std::string referencePath(const std::string& area, const std::string& name) {
  return std::string(::tw::test::sourceDir()) + "/tests/images/" + area + "/" + name + ".png";
}

// A 32-bit BMP of the drawing, for looking at what the Windows build drew
// (the snapshot writer is native only).
inline void writeBmp(const platform::Bitmap& bmp, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(bmp.pixels.size() * 4);
  u16(0x4D42), u32(54 + bytes), u32(0), u32(54);
  u32(40), u32(static_cast<uint32_t>(bmp.width)), u32(static_cast<uint32_t>(-bmp.height)), u16(1),
      u16(32);
  u32(0), u32(bytes), u32(2835), u32(2835), u32(0), u32(0);
  f.write(reinterpret_cast<const char*>(bmp.pixels.data()), bytes);
}

// Compares a drawing with tests/images/<area>/<name>.png. Every drawing is
// also written to <area>-actual/<name>.png (.bmp on Windows) beside the test
// program, to look at; TW_UPDATE_IMAGES=1 rewrites the reference on purpose.
inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& area,
                                   const std::string& name, Tolerance tol) {
  SCOPED_TRACE("reference image " + name);
  const std::string reference = referencePath(area, name);
  const std::string actualFolder = area + "-actual";
  std::filesystem::create_directories(actualFolder);
#ifdef _WIN32
  writeBmp(actual, actualFolder + "/" + name + ".bmp");
#else
  raster::writePng(actual, actualFolder + "/" + name + ".png");
#endif
  const char* update = std::getenv("TW_UPDATE_IMAGES");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
    std::string reason;
    ASSERT_TRUE(raster::writePng(actual, reference, &reason)) << reason;
    return;
  }
  const platform::DecodeResult ref = platform::decodeImageFile(reference);
  ASSERT_EQ(ref.status, platform::DecodeStatus::Ok)
      << "missing reference; run with TW_UPDATE_IMAGES=1";
  ASSERT_EQ(ref.image.width, actual.width);
  ASSERT_EQ(ref.image.height, actual.height);
  size_t bad = 0;
  int worst = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    // Compare premultiplied values: colour under zero alpha does not matter.
    const uint8_t* p = &ref.image.rgba[4 * i];
    const uint32_t a = p[3];
    auto mul = [a](uint32_t c) {
      uint32_t t = c * a + 128;
      return static_cast<int>((t + (t >> 8)) >> 8);
    };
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
  EXPECT_LE(share, tol.maxBadShare)
      << bad << " pixels differ by more than " << tol.channel << " (worst " << worst << ")";
}

}  // namespace tw::testsupport
