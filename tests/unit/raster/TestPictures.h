#pragma once

#include <cmath>
#include <vector>

#include "scene/raster/Image.h"

namespace tw::raster::testing {

// A picture made in code: a sun-like disc with rays of fine alternating
// stripes, on transparent ground. Fine stripes show aliasing at once when a
// downscale skips pixels instead of averaging them.
inline Image makeTestPicture(int size = 128) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
  const float c = size / 2.f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      const float dx = x + 0.5f - c, dy = y + 0.5f - c;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d < size * 0.3f) {
        p[0] = 255, p[1] = 190, p[2] = 40, p[3] = 255;
      } else if (d < size * 0.48f) {
        const bool stripe = (x / 2 + y / 2) % 2 == 0;
        p[0] = stripe ? 40 : 230, p[1] = stripe ? 90 : 230, p[2] = stripe ? 200 : 240;
        p[3] = 200;
      }
    }
  }
  return Image::fromRgba(size, size, rgba.data());
}

}  // namespace tw::raster::testing
