#pragma once

#include <string_view>

#include "platform/ImageDecoder.h"

namespace tw::platform {

// PNG bytes to straight-alpha RGBA with no system library (stb_image, PNG
// only): the decoder of the Windows build, which thereby loads neither the
// imaging component nor COM. Built on Linux too, where the tests hold it
// against libpng on every picture of the project. Sides above 8192 pixels
// are refused as undecodable.
DecodeResult decodePng(std::string_view bytes);

}  // namespace tw::platform
