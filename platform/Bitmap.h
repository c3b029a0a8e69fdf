#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::platform {

// A 32-bit image in premultiplied BGRA: each pixel is one uint32_t read as
// 0xAARRGGBB, which is B, G, R, A in memory on little-endian machines, the
// layout that UpdateLayeredWindow takes as it is.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row-major, width * height

  Bitmap() = default;
  Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t alphaAt(int x, int y) const { return static_cast<uint8_t>(at(x, y) >> 24); }
  bool empty() const { return width <= 0 || height <= 0; }
};

}  // namespace tw::platform
