#include "scene/raster/Stack.h"

#include <algorithm>

#include "scene/raster/Blend.h"

namespace tw::raster {

platform::Bitmap stackImages(const std::vector<PlacedImage>& images) {
  if (images.empty()) return {};
  int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  for (const auto& p : images) {
    left = std::min(left, p.at.x);
    top = std::min(top, p.at.y);
    right = std::max(right, p.at.x + p.image->width);
    bottom = std::max(bottom, p.at.y + p.image->height);
  }
  platform::Bitmap screen(right - left, bottom - top);
  for (const auto& p : images) {
    const platform::Bitmap& img = *p.image;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        blend::over(screen.at(p.at.x - left + x, p.at.y - top + y), img.at(x, y));
  }
  return screen;
}

}  // namespace tw::raster
