#pragma once

#include <string>

#include "platform/Bitmap.h"

namespace tw::raster {

// Writes a premultiplied bitmap as an 8-bit RGBA PNG file (straight alpha).
// Native builds only (libpng); elsewhere it returns false.
bool writePng(const platform::Bitmap& bitmap, const std::string& path,
              std::string* reason = nullptr);

// Reads a PNG file back into a premultiplied bitmap; false when it cannot.
bool readPng(const std::string& path, platform::Bitmap& out, std::string* reason = nullptr);

}  // namespace tw::raster
