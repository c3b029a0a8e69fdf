#pragma once

#include <string>

#include "scene/Element.h"

namespace tw::scene {

// A standard push button with a centred text. Space and enter click it while
// it has the focus; pressing it takes the focus.
class Button final : public Element {
 public:
  explicit Button(std::string name);

  const std::string& text() const { return text_; }
  void setText(std::string gbk);

  bool focusable() const override { return true; }
  bool keyDown(platform::KeyEvent key) override;
  void accessKeyPressed() override;
  bool drawsHover() const override { return true; }
  void paint(raster::Canvas& canvas) override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  std::string text_;
  std::u32string drawn_;
};

}  // namespace tw::scene
