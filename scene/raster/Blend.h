#pragma once

#include <cstdint>

// Pixel arithmetic on premultiplied 0xAARRGGBB, two channels at a time.
namespace tw::raster::blend {

// c × a / 256 for each channel, a in 0..256.
inline uint32_t scale(uint32_t c, uint32_t a) {
  const uint32_t rb = ((c & 0x00FF00FFu) * a >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((c >> 8) & 0x00FF00FFu) * a) & 0xFF00FF00u;
  return rb | ag;
}

// 0..255 coverage or alpha to the 0..256 factor of scale().
inline uint32_t factor(uint32_t v) { return v + (v >> 7); }

// Source over destination. Cannot overflow: each channel of s is at most
// its alpha, and d × (256 − sa) / 256 stays below 256 − sa.
inline void over(uint32_t& d, uint32_t s) {
  const uint32_t sa = s >> 24;
  if (sa == 255) {
    d = s;
  } else if (sa != 0) {
    d = s + scale(d, 256 - sa);
  }
}

inline void overCoverage(uint32_t& d, uint32_t s, uint32_t coverage) {
  if (coverage == 255) {
    over(d, s);
  } else if (coverage != 0) {
    over(d, scale(s, factor(coverage)));
  }
}

}  // namespace tw::raster::blend
