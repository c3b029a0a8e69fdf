#pragma once

#include <cstdint>
#include <string>

#include "scene/Animator.h"
#include "scene/CheckBox.h"
#include "scene/raster/Color.h"
#include "scene/raster/Path.h"

namespace tw::scene {

// A check box whose indicator is a vector glyph, as on the widget's tool
// strip: the glyph is fitted into a 23 px column at the left, filled with the
// unchecked or checked colour, each change fading linearly over 100 ms; an
// orange glow surrounds it while it has the focus, and it is dimmed while
// disabled. A click runs the action first and then inverts the state.
class GlyphCheckBox final : public CheckBox, private Animation {
 public:
  static constexpr float kColumnWidth = 23;
  static constexpr int kTransitionMs = 100;
  static constexpr raster::Color kUnchecked = raster::Color::argb(0x40FFFFFF);
  static constexpr raster::Color kChecked = raster::Color::argb(0xFFFFFFFF);
  static constexpr raster::Color kGlow = raster::Color::argb(0xFFF69E2D);

  explicit GlyphCheckBox(std::string name);
  ~GlyphCheckBox() override;

  // The outline in glyph units, filled even-odd.
  void setGlyph(raster::Path glyph);
  const raster::Path& glyph() const { return glyph_; }
  // The colour the glyph has now (in the middle of a transition too).
  raster::Color glyphColor() const { return color_; }
  bool transitionRunning() const;

  bool keyDown(platform::KeyEvent key) override;
  void paint(raster::Canvas& canvas) override;

 protected:
  void checkedChanged() override;

 private:
  bool step(int64_t nowMs) override;

  raster::Path glyph_;
  raster::Color color_ = kUnchecked;
  raster::Color from_ = kUnchecked;
  raster::Color to_ = kUnchecked;
  int64_t startMs_ = 0;
  platform::UiHost* host_ = nullptr;
};

}  // namespace tw::scene
