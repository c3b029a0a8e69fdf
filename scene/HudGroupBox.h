#pragma once

#include <string>

#include "scene/Element.h"

namespace tw::scene {

// A HUD group frame: a thin light frame with rounded corners around its
// children and its title centred in a gap of the top line.
class HudGroupBox final : public Element {
 public:
  explicit HudGroupBox(std::string name);

  const std::string& title() const { return title_; }
  void setTitle(std::string gbk);

  void paint(raster::Canvas& canvas) override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  std::string title_;
  std::u32string drawn_;
};

}  // namespace tw::scene
