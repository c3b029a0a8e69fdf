#include "scene/raster/BlendRow.h"

#include <cstring>

#include "scene/raster/Blend.h"

#if TW_RASTER_SSE2
#include <emmintrin.h>
#endif

namespace tw::raster::blend {

namespace plain {

void overRow(uint32_t* d, const uint32_t* s, int n, uint32_t opacity) {
  if (opacity >= 256) {
    for (int i = 0; i < n; ++i) over(d[i], s[i]);
  } else {
    for (int i = 0; i < n; ++i) over(d[i], scale(s[i], opacity));
  }
}

void overMaskRow(uint32_t* d, uint32_t color, const uint8_t* mask, int n) {
  for (int i = 0; i < n; ++i) overCoverage(d[i], color, mask[i]);
}

void overSourceMaskRow(uint32_t* d, const uint32_t* s, const uint8_t* mask, int n) {
  for (int i = 0; i < n; ++i) overCoverage(d[i], s[i], mask[i]);
}

void overSolidRow(uint32_t* d, uint32_t color, int n) {
  for (int i = 0; i < n; ++i) over(d[i], color);
}

}  // namespace plain

#if TW_RASTER_SSE2
namespace sse2 {

namespace {

// The helpers are a few instructions each: inlined, they stay in registers
// across a block of four, which is most of what SSE2 gains here.
#if defined(__GNUC__)
#define TW_INLINE [[gnu::always_inline]] inline
#else
#define TW_INLINE inline
#endif

// Four pixels at a time, each channel widened to 16 bits, two pixels to a
// register: lanes B G R A B G R A. Every product is a channel (at most 255)
// times a factor (at most 256), so it fits 16 bits, and the shift by 8 is the
// plain version's division by 256, truncating alike.

TW_INLINE __m128i load4(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
TW_INLINE void store4(uint32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

TW_INLINE __m128i widenLow(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
TW_INLINE __m128i widenHigh(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// Each pixel's alpha in all four of its lanes.
TW_INLINE __m128i alphas(__m128i wide) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)),
                             _MM_SHUFFLE(3, 3, 3, 3));
}

TW_INLINE __m128i mulDiv256(__m128i wide, __m128i factor) {
  return _mm_srli_epi16(_mm_mullo_epi16(wide, factor), 8);
}

// The factors of four coverage bytes, each in its pixel's four lanes: the
// low two pixels in `low`, the high two in `high`.
TW_INLINE void maskFactors(const uint8_t* mask, __m128i& low, __m128i& high) {
  int32_t bytes;
  std::memcpy(&bytes, mask, sizeof bytes);
  __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
  m = _mm_add_epi16(m, _mm_srli_epi16(m, 7));  // factor(): 255 becomes 256
  m = _mm_unpacklo_epi16(m, m);
  low = _mm_unpacklo_epi32(m, m);
  high = _mm_unpackhi_epi32(m, m);
}

// s × factor, per pixel.
TW_INLINE __m128i scale4(__m128i s, __m128i factorLow, __m128i factorHigh) {
  return _mm_packus_epi16(mulDiv256(widenLow(s), factorLow), mulDiv256(widenHigh(s), factorHigh));
}

// s over d. A source of alpha 0 leaves d as it is, as in the plain version.
TW_INLINE __m128i over4(__m128i d, __m128i s) {
  const __m128i k256 = _mm_set1_epi16(256);
  const __m128i keepLow = _mm_sub_epi16(k256, alphas(widenLow(s)));
  const __m128i keepHigh = _mm_sub_epi16(k256, alphas(widenHigh(s)));
  const __m128i kept =
      _mm_packus_epi16(mulDiv256(widenLow(d), keepLow), mulDiv256(widenHigh(d), keepHigh));
  const __m128i blended = _mm_add_epi32(s, kept);
  const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_setzero_si128());
  return _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, blended));
}

// The alphas of four pixels as a bit each: 0xF when all are opaque.
TW_INLINE int opaqueBits(__m128i s) {
  const __m128i a = _mm_srli_epi32(s, 24);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, _mm_set1_epi32(255))));
}
TW_INLINE int clearBits(__m128i s) {
  const __m128i a = _mm_srli_epi32(s, 24);
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, _mm_setzero_si128())));
}

}  // namespace

void overRow(uint32_t* d, const uint32_t* s, int n, uint32_t opacity) {
  int i = 0;
  if (opacity >= 256) {
    for (; i + 4 <= n; i += 4) {
      const __m128i src = load4(s + i);
      const int opaque = opaqueBits(src);
      if (opaque == 0xF) {
        store4(d + i, src);
      } else if (clearBits(src) != 0xF) {
        store4(d + i, over4(load4(d + i), src));
      }
    }
  } else {
    const __m128i factor = _mm_set1_epi16(static_cast<short>(opacity));
    for (; i + 4 <= n; i += 4) {
      const __m128i src = scale4(load4(s + i), factor, factor);
      store4(d + i, over4(load4(d + i), src));
    }
  }
  plain::overRow(d + i, s + i, n - i, opacity);
}

void overMaskRow(uint32_t* d, uint32_t color, const uint8_t* mask, int n) {
  if ((color >> 24) == 0) return;
  const __m128i src = _mm_set1_epi32(static_cast<int>(color));
  const bool opaque = (color >> 24) == 255;
  auto block = [&](uint32_t* dst, const uint8_t* m) {
    uint32_t four;
    std::memcpy(&four, m, sizeof four);
    if (four == 0) return;  // the empty corners of a glyph's box
    if (four == 0xFFFFFFFFu && opaque) {
      store4(dst, src);
      return;
    }
    __m128i low, high;
    maskFactors(m, low, high);
    store4(dst, over4(load4(dst), scale4(src, low, high)));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) block(d + i, mask + i);
  if (i < n) {
    // Glyph rows are short, so their last pixels count: a block of four
    // whose missing pixels have no coverage, and so stay as they were.
    const size_t left = static_cast<size_t>(n - i);
    uint32_t pixels[4] = {};
    uint8_t coverage[4] = {};
    for (size_t k = 0; k < left; ++k) pixels[k] = d[i + k], coverage[k] = mask[i + k];
    block(pixels, coverage);
    for (size_t k = 0; k < left; ++k) d[i + k] = pixels[k];
  }
}

void overSourceMaskRow(uint32_t* d, const uint32_t* s, const uint8_t* mask, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t four;
    std::memcpy(&four, mask + i, sizeof four);
    if (four == 0) continue;
    __m128i low, high;
    maskFactors(mask + i, low, high);
    store4(d + i, over4(load4(d + i), scale4(load4(s + i), low, high)));
  }
  plain::overSourceMaskRow(d + i, s + i, mask + i, n - i);
}

void overSolidRow(uint32_t* d, uint32_t color, int n) {
  const uint32_t alpha = color >> 24;
  if (alpha == 0) return;
  int i = 0;
  if (alpha == 255) {
    for (; i < n; ++i) d[i] = color;
    return;
  }
  const __m128i src = _mm_set1_epi32(static_cast<int>(color));
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - alpha));
  for (; i + 4 <= n; i += 4) {
    const __m128i dst = load4(d + i);
    const __m128i kept =
        _mm_packus_epi16(mulDiv256(widenLow(dst), keep), mulDiv256(widenHigh(dst), keep));
    store4(d + i, _mm_add_epi32(src, kept));
  }
  plain::overSolidRow(d + i, color, n - i);
}

#undef TW_INLINE

}  // namespace sse2
#endif

}  // namespace tw::raster::blend
