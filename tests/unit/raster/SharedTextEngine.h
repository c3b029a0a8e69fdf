#pragma once
// One text engine for every raster test: its faces and glyphs are loaded once.
#include "scene/raster/TextEngine.h"

namespace tw::raster::test {

inline TextEngine& engine() {
  static TextEngine text;
  return text;
}

}  // namespace tw::raster::test
