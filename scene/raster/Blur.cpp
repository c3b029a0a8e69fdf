#include "scene/raster/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if TW_RASTER_SSE2
#include <emmintrin.h>
#endif

namespace tw::raster {

namespace {

// One pass of a running-sum box filter along a line of `n` samples with a
// step of `stride`; samples outside the line count as zero.
void boxPass(uint8_t* data, int n, int stride, int r, uint32_t* line) {
  for (int i = 0; i < n; ++i) line[i] = data[i * stride];
  const uint32_t div = 2 * r + 1;
  uint32_t sum = 0;
  for (int i = 0; i < std::min(r, n); ++i) sum += line[i];
  for (int i = 0; i < n; ++i) {
    if (i + r < n) sum += line[i + r];
    if (i - r - 1 >= 0) sum -= line[i - r - 1];
    data[i * stride] = static_cast<uint8_t>((sum + div / 2) / div);
  }
}

}  // namespace

int boxRadiusForSigma(float sigma) {
  // Three boxes of radius r have variance r (r + 1).
  const float r = (-1.f + std::sqrt(1.f + 4.f * sigma * sigma)) / 2.f;
  return std::max(1, static_cast<int>(std::lround(r)));
}

void boxBlur3(std::vector<uint8_t>& mask, int width, int height, int radius, BlurScratch& scratch) {
  if (radius <= 0 || width <= 0 || height <= 0) return;
  scratch.line.resize(std::max(width, height));
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y)
      boxPass(&mask[static_cast<size_t>(y) * width], width, 1, radius, scratch.line.data());
    blur::fast::columns(mask.data(), width, height, radius, scratch);
  }
}

namespace blur {

void plain::columns(uint8_t* mask, int width, int height, int radius, BlurScratch& scratch) {
  scratch.line.resize(std::max<size_t>(scratch.line.size(), height));
  for (int x = 0; x < width; ++x) boxPass(&mask[x], height, width, radius, scratch.line.data());
}

#if TW_RASTER_SSE2
void sse2::columns(uint8_t* mask, int width, int height, int radius, BlurScratch& scratch) {
  // The division below is exact only while a sum stays far below 2^22 and
  // the box is not wider than a few thousand samples: beyond, the plain pass.
  if (radius > 2000) {
    plain::columns(mask, width, height, radius, scratch);
    return;
  }
  const size_t w = static_cast<size_t>(width);
  // Rows leave the window after they were written: the pass reads a copy.
  scratch.rows.assign(mask, mask + w * height);
  const uint8_t* before = scratch.rows.data();
  scratch.line.assign(w, 0);
  uint32_t* sums = scratch.line.data();
  for (int y = 0; y < std::min(radius, height); ++y)
    for (size_t x = 0; x < w; ++x) sums[x] += before[y * w + x];
  const uint32_t div = 2 * radius + 1;
  // (sum + div / 2) / div in floats: the quotient of an integer and div is
  // either whole or at least 1 / div away from the next whole number, so
  // half a unit more keeps it a safe distance from the whole number below,
  // and the rounding of the product (a few 2^-24 of a value under 256) stays
  // far inside that distance. The truncation then gives the integer quotient.
  const __m128 reciprocal = _mm_set1_ps(1.f / static_cast<float>(div));
  const __m128 half = _mm_set1_ps(static_cast<float>(div / 2) + 0.5f);
  const __m128i zero = _mm_setzero_si128();
  auto widen = [&](const uint8_t* p) {
    int32_t four;
    std::memcpy(&four, p, sizeof four);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* entering = y + radius < height ? before + (y + radius) * w : nullptr;
    const uint8_t* leaving = y - radius - 1 >= 0 ? before + (y - radius - 1) * w : nullptr;
    uint8_t* out = mask + y * w;
    size_t x = 0;
    for (; x + 4 <= w; x += 4) {
      __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x));
      if (entering) sum = _mm_add_epi32(sum, widen(entering + x));
      if (leaving) sum = _mm_sub_epi32(sum, widen(leaving + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), sum);
      const __m128i q =
          _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), half), reciprocal));
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, zero), zero);
      const int32_t four = _mm_cvtsi128_si32(bytes);
      std::memcpy(out + x, &four, sizeof four);
    }
    for (; x < w; ++x) {
      if (entering) sums[x] += entering[x];
      if (leaving) sums[x] -= leaving[x];
      out[x] = static_cast<uint8_t>((sums[x] + div / 2) / div);
    }
  }
}
#endif

}  // namespace blur

}  // namespace tw::raster
