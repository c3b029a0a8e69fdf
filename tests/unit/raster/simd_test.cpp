// The SSE2 loops of the drawing engine against their plain versions: the same
// input must give the same bits, at every length (the tails of a row take the
// plain path) and at every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "scene/raster/BlendRow.h"
#include "scene/raster/Blur.h"
#include "scene/raster/Rasterizer.h"

namespace tw::raster {
namespace {

#if TW_RASTER_SSE2

// Rows of premultiplied pixels and masks, with the values where the
// arithmetic turns: alpha and coverage 0, 1, 127, 128, 254 and 255, opaque
// and fully transparent runs of four, and random pixels between.
class BlendRows : public ::testing::Test {
 protected:
  static constexpr int kLength = 67;  // several blocks of four and a tail of three

  uint32_t pixel() {
    static constexpr uint32_t kAlphas[] = {0, 1, 127, 128, 254, 255};
    const uint32_t a =
        random_() % 3 == 0 ? kAlphas[random_() % std::size(kAlphas)] : random_() % 256;
    auto channel = [&] { return a == 0 ? 0u : static_cast<uint32_t>(random_() % (a + 1)); };
    return a << 24 | channel() << 16 | channel() << 8 | channel();
  }
  std::vector<uint32_t> pixels() {
    std::vector<uint32_t> row(kLength);
    for (auto& p : row) p = pixel();
    // A run of four opaque and one of four clear pixels, as images have.
    for (int i = 8; i < 12; ++i) row[i] |= 0xFF000000u;
    for (int i = 16; i < 20; ++i) row[i] = 0;
    return row;
  }
  std::vector<uint8_t> mask() {
    static constexpr uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
    std::vector<uint8_t> m(kLength);
    for (auto& c : m)
      c = random_() % 2 ? kEdges[random_() % std::size(kEdges)] : static_cast<uint8_t>(random_());
    for (int i = 4; i < 8; ++i) m[i] = 0;
    for (int i = 12; i < 16; ++i) m[i] = 255;
    return m;
  }

  // Runs `op` on copies of one destination, once per version, for every
  // start and length, and expects the same pixels.
  template <class Op>
  void expectSameRows(const char* what, Op&& op) {
    for (int round = 0; round < 20; ++round) {
      const std::vector<uint32_t> dst = pixels();
      for (int start = 0; start < 4; ++start)
        for (int n = 0; n + start <= kLength; n += (n < 12 ? 1 : 7)) {
          SCOPED_TRACE(::testing::Message()
                       << what << ": round " << round << ", start " << start << ", length " << n);
          std::vector<uint32_t> plain = dst, sse2 = dst;
          op(true, plain.data() + start, start, n);
          op(false, sse2.data() + start, start, n);
          ASSERT_EQ(plain, sse2);
        }
    }
  }

  std::mt19937 random_{20261216};
};

TEST_F(BlendRows, OverRowMatchesPlainAtEveryOpacity) {
  for (const uint32_t opacity : {0u, 1u, 128u, 255u, 256u}) {
    const std::vector<uint32_t> src = pixels();
    expectSameRows("opacity", [&](bool usePlain, uint32_t* d, int start, int n) {
      (usePlain ? blend::plain::overRow : blend::sse2::overRow)(d, src.data() + start, n, opacity);
    });
  }
}

TEST_F(BlendRows, OverMaskRowMatchesPlainForEveryKindOfColour) {
  for (const uint32_t color : {0xFFEDBA36u, 0x80402010u, 0x01010000u, 0x00000000u, pixel()}) {
    const std::vector<uint8_t> m = mask();
    expectSameRows("mask", [&](bool usePlain, uint32_t* d, int start, int n) {
      (usePlain ? blend::plain::overMaskRow : blend::sse2::overMaskRow)(d, color, m.data() + start,
                                                                        n);
    });
  }
}

TEST_F(BlendRows, OverSourceMaskRowMatchesPlain) {
  const std::vector<uint32_t> src = pixels();
  const std::vector<uint8_t> m = mask();
  expectSameRows("source and mask", [&](bool usePlain, uint32_t* d, int start, int n) {
    (usePlain ? blend::plain::overSourceMaskRow : blend::sse2::overSourceMaskRow)(
        d, src.data() + start, m.data() + start, n);
  });
}

TEST_F(BlendRows, OverSolidRowMatchesPlain) {
  for (const uint32_t color : {0xE6161616u, 0xFF7F7F7Fu, 0x01000000u, 0x00000000u, pixel()}) {
    expectSameRows("solid", [&](bool usePlain, uint32_t* d, int, int n) {
      (usePlain ? blend::plain::overSolidRow : blend::sse2::overSolidRow)(d, color, n);
    });
  }
}

// The pass down the columns, on masks of shadow-like shapes with sizes that
// leave tails, for the radii the effects use and the edge cases: a radius
// wider than the mask, and the smallest.
TEST(BlurColumns, Sse2PassMatchesPlainPass) {
  std::mt19937 random(7);
  struct Case {
    int width, height, radius;
  };
  const Case cases[] = {{1, 1, 1},   {3, 9, 1},    {4, 4, 2},   {17, 33, 3},
                        {64, 20, 8}, {45, 70, 25}, {13, 5, 40}, {131, 57, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", radius " << c.radius);
    std::vector<uint8_t> mask(static_cast<size_t>(c.width) * c.height);
    for (size_t i = 0; i < mask.size(); ++i)
      mask[i] = random() % 4 == 0 ? 255 : static_cast<uint8_t>(random() % 3 == 0 ? random() : 0);
    std::vector<uint8_t> plain = mask, sse2 = mask;
    BlurScratch scratchPlain, scratchSse2;
    blur::plain::columns(plain.data(), c.width, c.height, c.radius, scratchPlain);
    blur::sse2::columns(sse2.data(), c.width, c.height, c.radius, scratchSse2);
    EXPECT_EQ(plain, sse2);
    if (std::count(mask.begin(), mask.end(), 0) != std::ssize(mask)) {
      EXPECT_NE(plain, mask) << "the pass changed nothing: the case shows nothing";
    }
  }
}

// The sweep's search for the next edge of a row: one edge (or none) at every
// place, searched from every start, with the values a comparison can get
// wrong: -0 is no edge, NaN and the smallest fractions are.
TEST(ScanNextEdge, Sse2SearchMatchesPlainSearch) {
  constexpr int kCells = 23;
  const float edges[] = {1.f, -0.25f, 1e-30f, std::numeric_limits<float>::quiet_NaN()};
  for (const float edge : edges)
    for (int at = 0; at <= kCells; ++at) {  // at == kCells: a row with no edge
      std::vector<float> row(kCells, 0.f);
      for (const int zero : {2, 9, 17}) row[zero] = -0.f;
      if (at < kCells) row[at] = edge;
      for (int from = 0; from <= kCells; ++from)
        for (const int end : {from, kCells - 1, kCells}) {
          if (end < from) continue;
          SCOPED_TRACE(::testing::Message()
                       << "edge " << edge << " at " << at << ", from " << from << " to " << end);
          ASSERT_EQ(scan::sse2::nextEdge(row.data(), from, end),
                    scan::plain::nextEdge(row.data(), from, end));
        }
    }
}

#else
TEST(BlendRows, DISABLED_NoSse2OnThisTarget) {}
#endif

}  // namespace
}  // namespace tw::raster
