#pragma once

#include <string>

#include "scene/Element.h"
#include "scene/raster/TextStyle.h"

namespace tw::scene {

// A standard label: light text, left-aligned and vertically centred by
// default. Like a static text, it lets the pointer through.
class Label final : public Element {
 public:
  explicit Label(std::string name);

  const std::string& text() const { return text_; }
  void setText(std::string gbk);
  raster::HAlign align() const { return align_; }
  void setAlign(raster::HAlign align);

  void paint(raster::Canvas& canvas) override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  std::string text_;
  std::u32string drawn_;
  raster::HAlign align_ = raster::HAlign::Left;
};

}  // namespace tw::scene
