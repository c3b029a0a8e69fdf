#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scene/Element.h"
#include "scene/raster/Effects.h"
#include "scene/raster/TextStyle.h"

namespace tw::scene {

// A text in its box: GBK in the program, drawn as Unicode with its style
// (family, pixel size, bold or underline, colour, alignment, word wrap) and
// an optional drop shadow.
class Text final : public Element {
 public:
  explicit Text(std::string name);

  const std::string& text() const { return text_; }
  void setText(std::string gbk);
  const raster::TextStyle& style() const { return style_; }
  void setStyle(raster::TextStyle style);
  void setShadow(std::optional<raster::Shadow> shadow);
  // A read-only stop of the keyboard: a screen reader reads the text when
  // the focus reaches it (the widget's forecast); nothing happens on a key.
  void setFocusable(bool on) { focusable_ = on; }
  bool focusable() const override { return focusable_; }

  void paint(raster::Canvas& canvas) override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  std::string text_;
  std::u32string drawn_;
  raster::TextStyle style_;
  std::optional<raster::Shadow> shadow_;
  bool focusable_ = false;
};

// The few text properties the forms set, the rest as every form of the
// program has it: words wrap at the box's edge and the family is Tahoma
// unless the form names another.
struct TextLook {
  std::uint32_t color = 0xFF000000;  // ARGB
  std::string_view family = "Tahoma";
  float size = 11;  // pixels
  bool bold = false;
  raster::HAlign h = raster::HAlign::Left;
  raster::VAlign v = raster::VAlign::Center;
  bool subpixel = false;

  raster::TextStyle style() const;
};

// A text of `look` showing `gbk` in the box (x, y, w, h) of `parent`.
Text& addText(Element& parent, std::string name, float x, float y, float w, float h,
              const TextLook& look, std::string gbk);

}  // namespace tw::scene
