#include "scene/raster/Snapshot.h"

#ifndef _WIN32
#include <png.h>
#endif

#include <algorithm>
#include <vector>

namespace tw::raster {

#ifndef _WIN32

bool writePng(const platform::Bitmap& bitmap, const std::string& path, std::string* reason) {
  if (bitmap.empty()) {
    if (reason) *reason = "empty bitmap";
    return false;
  }
  // PNG holds straight alpha: divide the colour back out of each pixel.
  std::vector<uint8_t> rgba(bitmap.pixels.size() * 4);
  for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
    const uint32_t p = bitmap.pixels[i];
    const uint32_t a = p >> 24;
    auto un = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
    rgba[4 * i] = static_cast<uint8_t>(un((p >> 16) & 255));
    rgba[4 * i + 1] = static_cast<uint8_t>(un((p >> 8) & 255));
    rgba[4 * i + 2] = static_cast<uint8_t>(un(p & 255));
    rgba[4 * i + 3] = static_cast<uint8_t>(a);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width);
  image.height = static_cast<png_uint_32>(bitmap.height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    if (reason) *reason = image.message;
    return false;
  }
  return true;
}

bool readPng(const std::string& path, platform::Bitmap& out, std::string* reason) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (reason) *reason = image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    if (reason) *reason = image.message;
    return false;
  }
  out = platform::Bitmap(static_cast<int>(image.width), static_cast<int>(image.height));
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const uint32_t a = rgba[4 * i + 3];
    auto mul = [a](uint32_t c) {
      uint32_t t = c * a + 128;
      return (t + (t >> 8)) >> 8;
    };
    out.pixels[i] =
        (a << 24) | (mul(rgba[4 * i]) << 16) | (mul(rgba[4 * i + 1]) << 8) | mul(rgba[4 * i + 2]);
  }
  return true;
}

#else

bool writePng(const platform::Bitmap&, const std::string&, std::string* reason) {
  if (reason) *reason = "PNG snapshots are made by the native build";
  return false;
}

bool readPng(const std::string&, platform::Bitmap&, std::string* reason) {
  if (reason) *reason = "PNG snapshots are read by the native build";
  return false;
}

#endif

}  // namespace tw::raster
