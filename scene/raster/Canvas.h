#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"
#include "scene/raster/Blur.h"
#include "scene/raster/Color.h"
#include "scene/raster/Effects.h"
#include "scene/raster/Geometry.h"
#include "scene/raster/Image.h"
#include "scene/raster/Paint.h"
#include "scene/raster/Path.h"
#include "scene/raster/TextEngine.h"
#include "scene/raster/TextStyle.h"

namespace tw::raster {

class Rasterizer;

// Draws into a platform::Bitmap (premultiplied BGRA) with source-over
// blending. Shapes, glyphs and images all go through one coverage
// rasterizer, so every platform draws the same pixels.
//
// Coordinates are in units; the canvas draws them at `scale` device pixels
// per unit (the screen's scale: 1.5 at 144 dpi). Geometry, stroke widths,
// radii, font sizes, shadows and glows scale with it; texts are laid out and
// rasterised from outlines at the device size. Away from 1, the edges of
// rectangles and the boxes of images snap to whole device pixels, so a
// panel's border stays as sharp as at 1.
class Canvas {
 public:
  Canvas(platform::Bitmap& target, TextEngine& text, float scale = 1);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  platform::Bitmap& target() { return *layers_.back().bitmap; }
  TextEngine& text() { return text_; }
  float scale() const { return scale_; }

  // Every pixel transparent.
  void clear();
  void clear(Color color);

  // State: translation and clip, saved and restored as a stack.
  void save();
  void restore();
  void translate(float dx, float dy);
  void clipRect(RectF r);               // intersects the current clip
  void multiplyOpacity(float opacity);  // multiplies into everything drawn until restore()

  // Everything drawn until the matching endLayer() goes to an offscreen
  // layer, which is then composited with `opacity` and an optional drop
  // shadow and glow made by blurring the layer's alpha.
  void beginLayer();
  void endLayer(float opacity, const Shadow* shadow = nullptr, const Glow* glow = nullptr);

  void fillRect(RectF r, CornerRadii radii, const Paint& paint);
  void fillRect(RectF r, const Paint& paint) { fillRect(r, CornerRadii{}, paint); }
  // A border of `width` pixels drawn inside the bounds of `r`.
  void strokeRectInside(RectF r, CornerRadii radii, float width, const Paint& paint);
  void fillEllipse(RectF r, const Paint& paint);
  void fillPath(const Path& path, FillRule rule, const Paint& paint);

  void drawText(std::u32string_view text, RectF box, const TextStyle& style);
  // A layout made at this canvas's scale (see layoutText).
  void drawText(const TextLayout& layout, const TextStyle& style);
  // `box` and the font scaled to device pixels; positions in the layout are
  // device pixels from the current origin.
  void layoutText(TextLayout& out, std::u32string_view text, RectF box, const TextStyle& style);
  // Width and height in units of the text as drawn at this scale.
  PointF measureText(std::u32string_view text, const Font& font, float maxWidth = 0);

  // Uniform fit inside `box`, centred; downscaling averages areas.
  void drawImage(const Image& image, RectF box);

 private:
  struct State {
    float dx = 0;
    float dy = 0;
    float opacity = 1;
    IntRect clip;
  };
  struct Layer {
    platform::Bitmap* bitmap = nullptr;
    std::unique_ptr<platform::Bitmap> owned;
    size_t stateDepth = 0;
    IntRect dirty;  // what was drawn into it
  };

  // A rectangle in units as device pixels from the current origin; edges
  // snapped to whole device pixels when the scale is not 1.
  RectF scaledRect(RectF r) const;
  TextStyle scaledStyle(const TextStyle& style) const;
  // The whole device pixels that `deviceBounds` touches, inside the clip.
  IntRect deviceArea(RectF deviceBounds) const;
  void markDirty(IntRect area);
  void blendSpan(int y, int x, const uint8_t* coverage, int count);
  void blendRun(int y, int x, int count, uint8_t coverage);
  void fillDeviceRect(RectF deviceRect, const Paint& paint, RectF paintBounds);
  void fillPathDevice(const Path& path, float dx, float dy, FillRule rule, const Paint& paint,
                      RectF paintBounds);
  void compositeBlurred(const Layer& layer, Color color, float opacity, float softness, int ox,
                        int oy);

  TextEngine& text_;
  float scale_ = 1;
  std::vector<State> states_;
  std::vector<Layer> layers_;
  std::vector<std::unique_ptr<platform::Bitmap>> layerPool_;
  std::unique_ptr<Rasterizer> rasterizer_;
  Shader shader_;
  Path scratchPath_;
  TextLayout layout_;
  std::vector<float> columnCoverage_;
  std::vector<uint8_t> rowCoverage_;
  std::vector<uint8_t> mask_;
  BlurScratch blurScratch_;
};

}  // namespace tw::raster
