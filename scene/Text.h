#pragma once

#include <optional>
#include <string>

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

  void paint(raster::Canvas& canvas) override;

 private:
  std::string text_;
  std::u32string drawn_;
  raster::TextStyle style_;
  std::optional<raster::Shadow> shadow_;
};

}  // namespace tw::scene
