#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::raster {

// An image resampled for one place on the device grid: premultiplied pixels
// of the rectangle (x, y, w, h), partly covered edge pixels already faded.
struct ScaledImage {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  std::vector<uint32_t> pixels;
  float keyX = 0, keyY = 0, keyScale = 0;
};

// A decoded picture: premultiplied 0xAARRGGBB pixels, like platform::Bitmap.
class Image {
 public:
  Image() = default;
  Image(int width, int height, std::vector<uint32_t> premultiplied);

  // From straight-alpha RGBA bytes, as decoders give them.
  static Image fromRgba(int width, int height, const uint8_t* rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  uint32_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  // This image scaled by `scale` with its top-left corner at device point
  // (x, y): shrunk by area averaging (each device pixel is the mean of the
  // source area under it), enlarged with a Catmull-Rom cubic. The last result is kept, so a redraw
  // at the same place costs a copy only.
  const ScaledImage& scaled(float x, float y, float scale) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
  mutable std::shared_ptr<ScaledImage> scaled_;
};

// Loads a PNG file (GBK path, "\" or "/" separators). A missing file or one
// that does not decode gives nothing (the caller keeps the picture it shows);
// a file that exists but cannot be opened throws core::Error.
std::optional<Image> loadImage(std::string_view path);

// Decodes PNG bytes (an embedded resource); nothing when they do not decode.
std::optional<Image> decodeImage(std::string_view bytes);

}  // namespace tw::raster
