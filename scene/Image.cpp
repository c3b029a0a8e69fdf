/*
 * Holds one picture and draws it in the element's box. Loading goes through setPicture only once a
 * picture has been obtained, so a load that returns false causes no repaint.
 */
#include "scene/Image.h"

#include "scene/raster/Canvas.h"

namespace tw::scene {

Image::Image(std::string name)
    : Element(ElementKind::Image, std::move(name)), picture_(1, 1, std::vector<uint32_t>{0}) {}

void Image::setPicture(raster::Image picture) {
  picture_ = std::move(picture);
  invalidate();
}

bool Image::loadFromFile(std::string_view path) {
  auto loaded = raster::loadImage(path);
  if (!loaded) return false;
  setPicture(std::move(*loaded));
  return true;
}

void Image::paint(raster::Canvas& canvas) {
  if (picture_.empty()) return;
  canvas.drawImage(picture_, localBounds());
}

}  // namespace tw::scene
