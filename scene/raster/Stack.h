#pragma once

#include <vector>

#include "platform/Bitmap.h"
#include "platform/UiHost.h"

namespace tw::raster {

// A window's composed image at its screen position.
struct PlacedImage {
  platform::Point at;
  const platform::Bitmap* image = nullptr;
};

// What a screen shows of these images: stacked in the given order (bottom
// first) on a transparent ground that just holds them all.
platform::Bitmap stackImages(const std::vector<PlacedImage>& images);

}  // namespace tw::raster
