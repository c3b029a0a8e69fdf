#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::raster {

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

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

// Loads a PNG file (GBK path, "\" or "/" separators). A missing file or one
// that does not decode gives nothing (the caller keeps the picture it shows);
// a file that exists but cannot be opened throws core::Error.
std::optional<Image> loadImage(std::string_view path);

// Decodes PNG bytes (an embedded resource); nothing when they do not decode.
std::optional<Image> decodeImage(std::string_view bytes);

}  // namespace tw::raster
