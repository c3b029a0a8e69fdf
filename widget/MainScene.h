#pragma once

#include <array>
#include <string_view>

#include "scene/Forward.h"
#include "scene/raster/Path.h"

namespace tw::widget {

// The elements of the widget window that its handlers and the display update
// touch, by their form names. The scene owns them all.
struct MainElements {
  scene::Element* Root1 = nullptr;
  scene::Element* Layout1 = nullptr;
  scene::Rectangle* Rectangle1 = nullptr;  // the panel
  scene::Rectangle* Rectangle2 = nullptr;  // the grey band
  scene::Rectangle* Rectangle3 = nullptr;  // the pointer bridge to the strip
  scene::Rectangle* Rectangle4 = nullptr;  // groups the outlook
  scene::Image* Image1 = nullptr;
  scene::Text* date_1 = nullptr;
  scene::Text* city = nullptr;
  scene::Text* winDu_1 = nullptr;
  scene::Text* weather_1 = nullptr;
  scene::Text* chuanYi_content = nullptr;
  // Days 2 to 4 of the outlook, index 0 for day 2.
  std::array<scene::Image*, 3> images{};
  std::array<scene::Text*, 3> dates{};
  std::array<scene::Text*, 3> winDus{};
  std::array<scene::Text*, 3> weathers{};
  scene::Rectangle* Tiptools = nullptr;
  scene::GlyphCheckBox* btnClose = nullptr;
  scene::GlyphCheckBox* btnRefresh = nullptr;
  scene::GlyphCheckBox* btnConfig = nullptr;
  scene::GlyphCheckBox* btmAbout = nullptr;
  scene::FloatAnimation* FloatAnimationShow = nullptr;
};

// Client size of the widget window.
inline constexpr int kFormWidth = 291;
inline constexpr int kFormHeight = 312;

// A tool-strip glyph from its path data, with its curves flattened so that
// the outline's bounds are the glyph's own box.
raster::Path stripGlyph(std::string_view svgPathData);

// Builds the widget's element tree into an empty scene: geometry, looks,
// hit-test flags, visibility, the strip's glyphs, hints and tab order, and the
// strip's fade-in. Wires no handlers.
MainElements buildMainScene(scene::Scene& scene);

}  // namespace tw::widget
