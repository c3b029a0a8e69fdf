#pragma once

#include <string>

#include "scene/Element.h"

namespace tw::scene {

// A HUD-style window frame filling its window: a dark rounded panel inset
// kInset px with a soft drop shadow, a title strip across the panel's top with
// the title in bold white, and a round close button at the strip's right end
// that raises onClose. The frame has no size grip.
class HudWindow final : public Element {
 public:
  static constexpr float kInset = 12;
  static constexpr float kTitleHeight = 21;
  static constexpr float kRadius = 9;
  static constexpr float kCloseSize = 15;

  explicit HudWindow(std::string name);

  const std::string& title() const { return title_; }
  void setTitle(std::string gbk);
  // The close button, for tests and for the dialog's own wiring.
  Element& closeButton();

  Handler onClose;

  void paint(raster::Canvas& canvas) override;

 protected:
  void resized() override;

 private:
  class CloseButton;
  void placeCloseButton();

  std::string title_;
  std::u32string drawn_;
  CloseButton* close_ = nullptr;
};

}  // namespace tw::scene
