// PNG decoding on Linux with libpng's simplified API.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ImageDecoder.h"

namespace tw::platform {

namespace {

// Pictures larger than this are refused rather than decoded into gigabytes.
constexpr png_uint_32 kMaxSide = 8192;

DecodeResult decode(png_image& image, bool ok) {
  DecodeResult r;
  r.status = DecodeStatus::Undecodable;
  if (!ok || image.width == 0 || image.height == 0 || image.width > kMaxSide ||
      image.height > kMaxSide) {
    png_image_free(&image);
    return r;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return r;
  }
  r.status = DecodeStatus::Ok;
  r.image.width = static_cast<int>(image.width);
  r.image.height = static_cast<int>(image.height);
  r.image.rgba = std::move(rgba);
  return r;
}

}  // namespace

DecodeResult decodeImageFile(std::string_view path) {
  std::string native(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  DecodeResult r;
  FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) {
    const int err = errno;
    r.status = (err == ENOENT || err == ENOTDIR) ? DecodeStatus::Missing : DecodeStatus::Unreadable;
    r.reason = std::strerror(err);
    return r;
  }
  // A folder opens for reading on Linux but can never be read as a file.
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    r.status = DecodeStatus::Unreadable;
    r.reason = std::strerror(EISDIR);
    return r;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const bool ok = png_image_begin_read_from_stdio(&image, f) != 0;
  r = decode(image, ok);
  std::fclose(f);
  return r;
}

DecodeResult decodeImageBytes(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const bool ok =
      !bytes.empty() && png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
  return decode(image, ok);
}

}  // namespace tw::platform
