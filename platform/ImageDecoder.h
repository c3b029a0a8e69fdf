#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {

// A decoded picture: straight-alpha RGBA bytes, row-major.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

enum class DecodeStatus {
  Ok,
  Missing,      // there is no such file
  Undecodable,  // the bytes are not a picture we can read
  Unreadable,   // the file exists but cannot be opened or read
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Missing;
  DecodedImage image;
  std::string reason;  // the system's text for Unreadable
};

// PNG files and bytes: libpng on Linux, stb_image (PngDecoder.h) on Windows.
// `path` is GBK with "\" or "/" separators.
DecodeResult decodeImageFile(std::string_view path);
DecodeResult decodeImageBytes(std::string_view bytes);

}  // namespace tw::platform
