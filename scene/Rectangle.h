#pragma once

#include "scene/Element.h"
#include "scene/raster/Geometry.h"
#include "scene/raster/Paint.h"

namespace tw::scene {

// What a rectangle becomes in the system's high-contrast mode.
enum class ContrastRole {
  Keep,   // drawn as it is (a shape that only carries the pointer)
  Panel,  // opaque in the window colour, bordered in the window text colour
  Clear,  // not drawn, so the panel beneath shows
};

// A filled box: solid or linear-gradient fill, a border drawn inside its
// bounds, and a radius per corner.
class Rectangle final : public Element {
 public:
  explicit Rectangle(std::string name);

  const raster::Paint& fill() const { return fill_; }
  void setFill(raster::Paint fill);
  void setBorder(float width, raster::Paint paint);
  float borderWidth() const { return borderWidth_; }
  const raster::CornerRadii& radii() const { return radii_; }
  void setRadii(raster::CornerRadii radii);
  ContrastRole contrastRole() const { return contrastRole_; }
  void setContrastRole(ContrastRole role);

  void paint(raster::Canvas& canvas) override;

 private:
  raster::Paint fill_ = raster::Paint::solid(raster::Color::argb(0xFFE0E0E0));
  raster::Paint border_ = raster::Paint::solid(raster::Color::argb(0xFF000000));
  float borderWidth_ = 0;
  raster::CornerRadii radii_;
  ContrastRole contrastRole_ = ContrastRole::Keep;
};

}  // namespace tw::scene
