#pragma once

#include "platform/UiHost.h"
#include "scene/raster/Color.h"
#include "scene/raster/Paint.h"
#include "scene/raster/TextStyle.h"

namespace tw::scene::theme {

// The standard controls' look on a dark ground: light text, dark wells,
// grey frames that brighten under the pointer, an orange focus mark.
inline constexpr raster::Color kText = raster::Color::argb(0xFFE8E8E8);
inline constexpr raster::Color kTextDisabled = raster::Color::argb(0xFF7C7C7C);
inline constexpr raster::Color kFrame = raster::Color::argb(0xFF8A8A8A);
inline constexpr raster::Color kFrameHot = raster::Color::argb(0xFFDADADA);
inline constexpr raster::Color kFrameDisabled = raster::Color::argb(0xFF555555);
inline constexpr raster::Color kWell = raster::Color::argb(0xFF1C1C1C);
inline constexpr raster::Color kWellPressed = raster::Color::argb(0xFF3A3A3A);
inline constexpr raster::Color kMark = raster::Color::argb(0xFFF2F2F2);
inline constexpr raster::Color kFocus = raster::Color::argb(0xFFF69E2D);
inline constexpr raster::Color kSelection = raster::Color::argb(0xFF3D6FB0);
inline constexpr raster::Color kRowHot = raster::Color::argb(0xFF4A4A4A);

// The colours the standard controls are drawn with: the dark look above, or
// in high contrast the system's own colours, opaque.
struct Palette {
  bool highContrast = false;
  raster::Color text = kText;
  raster::Color textDisabled = kTextDisabled;
  raster::Color frame = kFrame;
  raster::Color frameHot = kFrameHot;
  raster::Color frameDisabled = kFrameDisabled;
  raster::Color well = kWell;
  raster::Color wellPressed = kWellPressed;
  raster::Color mark = kMark;
  raster::Color focus = kFocus;
  raster::Color selection = kSelection;
  raster::Color selectionText = kText;
  raster::Color rowHot = kRowHot;
  raster::Color ground = raster::Color::argb(0xFF262626);  // a popup's ground
};

inline Palette palette(const platform::Appearance& appearance) {
  if (!appearance.highContrast) return {};
  using raster::Color;
  const Color window = Color::argb(appearance.window);
  const Color text = Color::argb(appearance.windowText);
  const Color highlight = Color::argb(appearance.highlight);
  const Color grey = Color::argb(appearance.grayText);
  Palette p;
  p.highContrast = true;
  p.text = text;
  p.textDisabled = grey;
  p.frame = text;
  p.frameHot = highlight;
  p.frameDisabled = grey;
  p.well = window;
  p.wellPressed = window;
  p.mark = text;
  p.focus = highlight;
  p.selection = highlight;
  p.selectionText = Color::argb(appearance.highlightText);
  p.rowHot = highlight;
  p.ground = window;
  return p;
}

inline raster::TextStyle controlText(const Palette& p, bool enabled,
                                     raster::HAlign h = raster::HAlign::Left) {
  raster::TextStyle s;
  s.font.family = "Tahoma";
  s.font.sizePx = 12;
  s.color = enabled ? p.text : p.textDisabled;
  s.h = h;
  s.v = raster::VAlign::Center;
  s.wrap = false;
  return s;
}

inline raster::TextStyle controlText(bool enabled, raster::HAlign h = raster::HAlign::Left) {
  raster::TextStyle s;
  s.font.family = "Tahoma";
  s.font.sizePx = 12;
  s.color = enabled ? kText : kTextDisabled;
  s.h = h;
  s.v = raster::VAlign::Center;
  s.wrap = false;
  return s;
}

}  // namespace tw::scene::theme
