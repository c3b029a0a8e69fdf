#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/GlyphSource.h"
#include "scene/raster/Geometry.h"
#include "scene/raster/TextStyle.h"

namespace tw::raster {

struct GlyphMask;

// One glyph placed by a layout: which glyph, and its pen position on the baseline.
struct PlacedGlyph {
  platform::GlyphSource::Glyph glyph;
  float x = 0;
  float y = 0;
};

struct TextLine {
  float x = 0;  // left of the line's first glyph
  float baseline = 0;
  float width = 0;
  size_t firstGlyph = 0;
  size_t glyphCount = 0;
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  std::vector<TextLine> lines;
  float width = 0;   // of the widest line
  float height = 0;  // lines * line height
  platform::FaceMetrics metrics;
};

// Lays text out in boxes and keeps the rasterised glyph masks. Owns the
// platform's glyph source.
class TextEngine {
 public:
  TextEngine();  // the platform's glyph source
  explicit TextEngine(std::unique_ptr<platform::GlyphSource> source);
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Breaks `text` into lines no wider than `box.w` (when style.wrap) and
  // places them by the style's alignment inside `box`.
  TextLayout layout(std::u32string_view text, RectF box, const TextStyle& style);
  void layoutInto(TextLayout& out, std::u32string_view text, RectF box, const TextStyle& style);

  // Width and height the text needs; maxWidth <= 0 means no wrapping.
  PointF measure(std::u32string_view text, const Font& font, float maxWidth = 0);

  platform::GlyphSource& glyphs() { return *source_; }

  // The coverage mask of a glyph at a sub-pixel x offset (quarter pixels),
  // rasterised once and then cached.
  const GlyphMask& mask(platform::GlyphSource::Glyph glyph, int subpixelX);

  size_t cachedMasks() const { return masks_.size(); }
  size_t rasterisedMasks() const { return rasterised_; }

 private:
  struct Impl;
  std::unique_ptr<platform::GlyphSource> source_;
  std::unordered_map<uint64_t, std::unique_ptr<GlyphMask>> masks_;
  size_t rasterised_ = 0;
  std::unique_ptr<Impl> impl_;
};

// An 8-bit coverage mask; (left, top) is its offset from the pen position.
struct GlyphMask {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
};

}  // namespace tw::raster
