#pragma once

#include <cstdint>

namespace tw::raster {

// A straight (not premultiplied) colour, written #AARRGGBB as the window
// descriptions give it.
struct Color {
  uint8_t a = 0;
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;

  static constexpr Color argb(uint32_t v) {
    return Color{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  constexpr uint32_t toArgb() const {
    return (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
  // The same colour with its alpha multiplied by `opacity` (0..1).
  constexpr Color withOpacity(float opacity) const {
    float v = a * opacity + 0.5f;
    return Color{static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v), r, g, b};
  }
  // Premultiplied 0xAARRGGBB, the pixel format of platform::Bitmap.
  constexpr uint32_t premultiplied() const {
    auto mul = [](unsigned c, unsigned al) {
      unsigned t = c * al + 128;
      return (t + (t >> 8)) >> 8;
    };
    return (uint32_t{a} << 24) | (mul(r, a) << 16) | (mul(g, a) << 8) | mul(b, a);
  }
  friend constexpr bool operator==(Color, Color) = default;
};

}  // namespace tw::raster
