#pragma once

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
