#pragma once

#include <string_view>

#include "scene/Element.h"
#include "scene/raster/Image.h"

namespace tw::scene {

// A picture scaled uniformly to fit the box and centred. It starts as a fully
// transparent 1 x 1 picture.
class Image final : public Element {
 public:
  explicit Image(std::string name);

  const raster::Image& picture() const { return picture_; }
  void setPicture(raster::Image picture);
  // Loads a PNG file (GBK path). A missing or undecodable file keeps the
  // picture shown so far; a file that exists but cannot be opened throws core::Error.
  // True when the picture changed.
  bool loadFromFile(std::string_view path);

  void paint(raster::Canvas& canvas) override;

 private:
  raster::Image picture_;
};

}  // namespace tw::scene
