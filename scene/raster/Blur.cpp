#include "scene/raster/Blur.h"

#include <algorithm>
#include <cmath>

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

void boxBlur3(std::vector<uint8_t>& mask, int width, int height, int radius,
              std::vector<uint32_t>& scratch) {
  if (radius <= 0 || width <= 0 || height <= 0) return;
  scratch.resize(std::max(width, height));
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y)
      boxPass(&mask[static_cast<size_t>(y) * width], width, 1, radius, scratch.data());
    for (int x = 0; x < width; ++x) boxPass(&mask[x], height, width, radius, scratch.data());
  }
}

}  // namespace tw::raster
