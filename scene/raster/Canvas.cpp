#include "scene/raster/Canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene/raster/Blend.h"
#include "scene/raster/BlendRow.h"
#include "scene/raster/Blur.h"
#include "scene/raster/Rasterizer.h"

namespace tw::raster {

namespace {

int floorInt(float v) { return static_cast<int>(std::floor(v)); }
int ceilInt(float v) { return static_cast<int>(std::ceil(v)); }

// Keeps float to int conversions defined for absurd coordinates.
float saneCoord(float v) { return std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.f; }

}  // namespace

Canvas::Canvas(platform::Bitmap& target, TextEngine& text, float scale)
    : text_(text),
      scale_(std::isfinite(scale) ? std::clamp(scale, 0.25f, 8.f) : 1.f),
      rasterizer_(std::make_unique<Rasterizer>()) {
  State s;
  s.clip = {0, 0, target.width, target.height};
  states_.push_back(s);
  Layer base;
  base.bitmap = &target;
  layers_.push_back(std::move(base));
}

Canvas::~Canvas() = default;

void Canvas::clear() { std::fill(target().pixels.begin(), target().pixels.end(), 0u); }

void Canvas::clear(Color color) {
  std::fill(target().pixels.begin(), target().pixels.end(), color.premultiplied());
}

void Canvas::save() { states_.push_back(states_.back()); }

void Canvas::restore() {
  // A layer's state is restored by endLayer(), never by an unbalanced restore().
  if (states_.size() > std::max<size_t>(1, layers_.back().stateDepth)) states_.pop_back();
}

void Canvas::translate(float dx, float dy) {
  states_.back().dx += saneCoord(dx * scale_);
  states_.back().dy += saneCoord(dy * scale_);
}

RectF Canvas::scaledRect(RectF r) const {
  if (scale_ == 1) return r;
  // Snapped in absolute device pixels, where sharpness counts, then made
  // relative to the origin again.
  const State& s = states_.back();
  const float x0 = std::round(saneCoord(r.x * scale_ + s.dx)) - s.dx;
  const float y0 = std::round(saneCoord(r.y * scale_ + s.dy)) - s.dy;
  const float x1 = std::round(saneCoord(r.right() * scale_ + s.dx)) - s.dx;
  const float y1 = std::round(saneCoord(r.bottom() * scale_ + s.dy)) - s.dy;
  return {x0, y0, x1 - x0, y1 - y0};
}

TextStyle Canvas::scaledStyle(const TextStyle& style) const {
  TextStyle out = style;
  out.font.sizePx = style.font.sizePx * scale_;
  return out;
}

void Canvas::multiplyOpacity(float opacity) {
  states_.back().opacity *= std::clamp(std::isfinite(opacity) ? opacity : 0.f, 0.f, 1.f);
}

void Canvas::clipRect(RectF r) {
  r = scaledRect(r);
  State& s = states_.back();
  const float x0 = saneCoord(r.x + s.dx), y0 = saneCoord(r.y + s.dy);
  const float x1 = saneCoord(r.x + s.dx + r.w), y1 = saneCoord(r.y + s.dy + r.h);
  s.clip =
      s.clip.intersected({static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                          static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))});
}

void Canvas::markDirty(IntRect area) {
  Layer& l = layers_.back();
  l.dirty = l.dirty.united(area);
}

IntRect Canvas::deviceArea(RectF bounds) const {
  return states_.back().clip.intersected(
      {floorInt(saneCoord(bounds.x)), floorInt(saneCoord(bounds.y)),
       ceilInt(saneCoord(bounds.x + bounds.w)), ceilInt(saneCoord(bounds.y + bounds.h))});
}

// --- Spans ------------------------------------------------------------------

void Canvas::blendSpan(int y, int x, const uint8_t* coverage, int count) {
  shader_.span(&target().pixels[static_cast<size_t>(y) * target().width], y, x, coverage, count);
}

void Canvas::blendRun(int y, int x, int count, uint8_t coverage) {
  shader_.run(&target().pixels[static_cast<size_t>(y) * target().width], y, x, count, coverage);
}

// --- Shapes -----------------------------------------------------------------

void Canvas::fillDeviceRect(RectF r, const Paint& paint, RectF paintBounds) {
  const IntRect area = deviceArea(r);
  if (area.empty()) return;
  shader_.prepare(paint, paintBounds, area, states_.back().opacity);
  markDirty(area);
  // Exact coverage of an axis-aligned rectangle: the product of the overlap
  // of each pixel's column and row with it.
  const int w = area.width();
  columnCoverage_.resize(w);
  rowCoverage_.resize(w);
  auto overlap = [](float lo, float hi, int p) {
    return std::clamp(std::min(hi, p + 1.f) - std::max(lo, static_cast<float>(p)), 0.f, 1.f);
  };
  for (int i = 0; i < w; ++i) columnCoverage_[i] = overlap(r.x, r.right(), area.x0 + i);
  float rowOverlap = -1;
  for (int y = area.y0; y < area.y1; ++y) {
    // Every row but the first and last has the same overlap: its coverage is made once.
    const float cy = overlap(r.y, r.bottom(), y);
    if (cy != rowOverlap) {
      for (int i = 0; i < w; ++i)
        rowCoverage_[i] = static_cast<uint8_t>(columnCoverage_[i] * cy * 255.f + 0.5f);
      rowOverlap = cy;
    }
    blendSpan(y, area.x0, rowCoverage_.data(), w);
  }
}

void Canvas::fillPathDevice(const Path& path, float dx, float dy, FillRule rule, const Paint& paint,
                            RectF paintBounds) {
  const RectF b = path.bounds();
  const IntRect area = deviceArea({b.x + dx, b.y + dy, b.w, b.h});
  if (!rasterizer_->begin(area)) return;
  shader_.prepare(paint, paintBounds, area, states_.back().opacity);
  markDirty(area);
  rasterizer_->addPath(path, dx, dy);
  struct Sink {
    Canvas& canvas;
    void span(int y, int x, const uint8_t* c, int n) { canvas.blendSpan(y, x, c, n); }
    void fill(int y, int x, int n, uint8_t c) { canvas.blendRun(y, x, n, c); }
  };
  rasterizer_->sweep(rule, Sink{*this});
}

void Canvas::fillRect(RectF r, CornerRadii radii, const Paint& paint) {
  if (paint.invisible() || r.empty() || states_.back().opacity <= 0) return;
  r = scaledRect(r);
  radii = {radii.tl * scale_, radii.tr * scale_, radii.br * scale_, radii.bl * scale_};
  if (r.empty()) return;
  const State& s = states_.back();
  const RectF device{r.x + s.dx, r.y + s.dy, r.w, r.h};
  if (radii.isZero()) {
    fillDeviceRect(device, paint, device);
    return;
  }
  scratchPath_.clear();
  scratchPath_.addRoundedRect(r, radii);
  fillPathDevice(scratchPath_, s.dx, s.dy, FillRule::NonZero, paint, device);
}

void Canvas::strokeRectInside(RectF r, CornerRadii radii, float width, const Paint& paint) {
  if (paint.invisible() || r.empty() || !(width > 0) || states_.back().opacity <= 0) return;
  if (scale_ != 1) {
    // Whole device pixels, at least one: a hairline stays a sharp line.
    r = scaledRect(r);
    radii = {radii.tl * scale_, radii.tr * scale_, radii.br * scale_, radii.bl * scale_};
    width = std::max(1.f, std::round(width * scale_));
    if (r.empty()) return;
  }
  const State& s = states_.back();
  const RectF device{r.x + s.dx, r.y + s.dy, r.w, r.h};
  width = std::min(width, std::min(r.w, r.h) / 2);
  // The band between the outline and the outline moved inwards by `width`;
  // inner corners keep the outer corners' centres, as a stroke would.
  const RectF inner = r.inset(width);
  auto in = [width](float v) { return std::max(0.f, v - width); };
  scratchPath_.clear();
  scratchPath_.addRoundedRect(r, radii);
  if (!inner.empty())
    scratchPath_.addRoundedRect(inner, {in(radii.tl), in(radii.tr), in(radii.br), in(radii.bl)});
  fillPathDevice(scratchPath_, s.dx, s.dy, FillRule::EvenOdd, paint, device);
}

void Canvas::fillEllipse(RectF r, const Paint& paint) {
  if (paint.invisible() || r.empty() || states_.back().opacity <= 0) return;
  r = {r.x * scale_, r.y * scale_, r.w * scale_, r.h * scale_};
  const State& s = states_.back();
  scratchPath_.clear();
  scratchPath_.addEllipse(r);
  fillPathDevice(scratchPath_, s.dx, s.dy, FillRule::NonZero, paint,
                 {r.x + s.dx, r.y + s.dy, r.w, r.h});
}

void Canvas::fillPath(const Path& path, FillRule rule, const Paint& paint) {
  if (paint.invisible() || path.empty() || states_.back().opacity <= 0) return;
  const State& s = states_.back();
  if (scale_ != 1) {
    const Path device = path.transformed(scale_, 0, 0);
    const RectF b = device.bounds();
    fillPathDevice(device, s.dx, s.dy, rule, paint, {b.x + s.dx, b.y + s.dy, b.w, b.h});
    return;
  }
  const RectF b = path.bounds();
  fillPathDevice(path, s.dx, s.dy, rule, paint, {b.x + s.dx, b.y + s.dy, b.w, b.h});
}

// --- Text -------------------------------------------------------------------

void Canvas::layoutText(TextLayout& out, std::u32string_view text, RectF box,
                        const TextStyle& style) {
  if (scale_ == 1) {
    text_.layoutInto(out, text, box, style);
    return;
  }
  // Laid out at the device size: the glyphs come from outlines at that size,
  // never from a bitmap of a smaller text.
  text_.layoutInto(out, text, {box.x * scale_, box.y * scale_, box.w * scale_, box.h * scale_},
                   scaledStyle(style));
}

PointF Canvas::measureText(std::u32string_view text, const Font& font, float maxWidth) {
  if (scale_ == 1) return text_.measure(text, font, maxWidth);
  Font device = font;
  device.sizePx = font.sizePx * scale_;
  const PointF size = text_.measure(text, device, maxWidth * scale_);
  return {size.x / scale_, size.y / scale_};
}

void Canvas::drawText(std::u32string_view text, RectF box, const TextStyle& style) {
  if (text.empty() || style.color.a == 0 || states_.back().opacity <= 0) return;
  layoutText(layout_, text, box, style);
  drawText(layout_, style);
}

void Canvas::drawText(const TextLayout& layout, const TextStyle& style) {
  const State& s = states_.back();
  const uint32_t color = premultipliedPixel(style.color, s.opacity);
  if ((color >> 24) == 0) return;
  platform::Bitmap& bmp = target();
  for (const PlacedGlyph& g : layout.glyphs) {
    const float gx = g.x + s.dx;
    const float gy = g.y + s.dy;
    // Baselines sit on whole pixels so stems stay sharp; along the line a
    // quarter-pixel position keeps the spacing even.
    const int px = floorInt(gx);
    const int sub = std::clamp(static_cast<int>((gx - px) * 4.f), 0, 3);
    const int py = static_cast<int>(std::lround(gy));
    const GlyphMask& m = text_.mask(g.glyph, sub);
    if (m.width <= 0) continue;
    const int mx0 = px + m.left, my0 = py + m.top;
    const IntRect area = s.clip.intersected(IntRect::fromSize(mx0, my0, m.width, m.height));
    if (area.empty()) continue;
    markDirty(area);
    for (int y = area.y0; y < area.y1; ++y) {
      const uint8_t* cov = &m.coverage[static_cast<size_t>(y - my0) * m.width + (area.x0 - mx0)];
      uint32_t* row = &bmp.pixels[static_cast<size_t>(y) * bmp.width];
      blend::fast::overMaskRow(row + area.x0, color, cov, area.width());
    }
  }
  if (style.font.underline) {
    const float thick = std::max(1.f, std::round(layout.metrics.underlineThickness));
    for (const TextLine& line : layout.lines) {
      if (line.width <= 0) continue;
      const float y = std::round(line.baseline + layout.metrics.underlineOffset - thick / 2);
      // The layout is in device pixels already.
      const RectF device{line.x + s.dx, y + s.dy, line.width, thick};
      fillDeviceRect(device, Paint::solid(style.color), device);
    }
  }
}

// --- Images -----------------------------------------------------------------

void Canvas::drawImage(const Image& image, RectF box) {
  if (image.empty() || box.empty() || states_.back().opacity <= 0) return;
  box = scaledRect(box);
  if (box.empty()) return;
  const State& s = states_.back();
  const float scale = std::min(box.w / image.width(), box.h / image.height());
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const float w = image.width() * scale, h = image.height() * scale;
  const float x = saneCoord(box.x + s.dx + (box.w - w) / 2);
  const float y = saneCoord(box.y + s.dy + (box.h - h) / 2);
  const ScaledImage& si = image.scaled(x, y, scale);
  const IntRect area = s.clip.intersected(IntRect::fromSize(si.x, si.y, si.w, si.h));
  if (area.empty()) return;
  markDirty(area);
  const uint32_t op = blend::factor(static_cast<uint32_t>(std::lround(s.opacity * 255)));
  platform::Bitmap& bmp = target();
  const int x0 = area.x0, x1 = area.x1;
  for (int yy = area.y0; yy < area.y1; ++yy) {
    const uint32_t* src = &si.pixels[static_cast<size_t>(yy - si.y) * si.w + (x0 - si.x)];
    uint32_t* row = &bmp.pixels[static_cast<size_t>(yy) * bmp.width];
    blend::fast::overRow(row + x0, src, x1 - x0, op);
  }
}

// --- Layers -----------------------------------------------------------------

void Canvas::beginLayer() {
  const platform::Bitmap& base = *layers_.front().bitmap;
  std::unique_ptr<platform::Bitmap> bmp;
  if (!layerPool_.empty()) {
    bmp = std::move(layerPool_.back());
    layerPool_.pop_back();
  }
  // Pooled layers are handed back cleared, so only a new or resized one needs clearing here.
  if (!bmp || bmp->width != base.width || bmp->height != base.height)
    bmp = std::make_unique<platform::Bitmap>(base.width, base.height);
  Layer layer;
  layer.bitmap = bmp.get();
  layer.owned = std::move(bmp);
  states_.push_back(states_.back());
  // The layer's opacity is applied once, when it is composited.
  states_.back().opacity = 1;
  layer.stateDepth = states_.size();
  layers_.push_back(std::move(layer));
}

void Canvas::endLayer(float opacity, const Shadow* shadow, const Glow* glow) {
  if (layers_.size() < 2) return;
  Layer layer = std::move(layers_.back());
  layers_.pop_back();
  states_.resize(layer.stateDepth - 1);
  opacity = std::clamp(std::isfinite(opacity) ? opacity : 0.f, 0.f, 1.f) * states_.back().opacity;
  platform::Bitmap& src = *layer.bitmap;
  if (!layer.dirty.empty() && opacity > 0) {
    if (shadow) {
      const float rad = shadow->directionDeg * std::numbers::pi_v<float> / 180.f;
      const float distance = shadow->distance * scale_;
      // Each system's sine differs in the last bit, and at a whole angle an
      // offset can be exactly half a pixel (cos 60° = 0.5): snapped to 1/1024
      // first, such an offset rounds the same way in every build.
      const auto offset = [](float v) {
        return static_cast<int>(std::lround(std::round(v * 1024.f) / 1024.f));
      };
      const int ox = offset(std::cos(rad) * distance);
      const int oy = offset(std::sin(rad) * distance);
      compositeBlurred(layer, shadow->color, shadow->opacity * opacity, shadow->softness * scale_,
                       ox, oy);
    }
    if (glow)
      compositeBlurred(layer, glow->color, glow->opacity * opacity, glow->softness * scale_, 0, 0);
    const IntRect area = layer.dirty.intersected(states_.back().clip);
    const uint32_t op = blend::factor(static_cast<uint32_t>(std::lround(opacity * 255)));
    platform::Bitmap& dst = target();
    for (int y = area.y0; y < area.y1; ++y) {
      const uint32_t* sr = &src.pixels[static_cast<size_t>(y) * src.width];
      uint32_t* dr = &dst.pixels[static_cast<size_t>(y) * dst.width];
      blend::fast::overRow(dr + area.x0, sr + area.x0, area.width(), op);
    }
    markDirty(area);
  }
  // Hand the layer back cleared, touching only what was drawn.
  const IntRect& drawn = layer.dirty;
  for (int y = drawn.y0; y < drawn.y1; ++y)
    std::fill_n(&src.pixels[static_cast<size_t>(y) * src.width + drawn.x0], drawn.width(), 0u);
  layerPool_.push_back(std::move(layer.owned));
}

void Canvas::compositeBlurred(const Layer& layer, Color color, float opacity, float softness,
                              int ox, int oy) {
  const uint32_t tint = premultipliedPixel(color, std::clamp(opacity, 0.f, 1.f));
  if ((tint >> 24) == 0) return;
  // softness 1 is a gaussian of sigma 8 px.
  const float sigma = std::max(0.f, std::isfinite(softness) ? std::min(softness, 10.f) : 0.f) * 8.f;
  const int radius = sigma > 0 ? boxRadiusForSigma(sigma) : 0;
  const int pad = 3 * radius;
  const platform::Bitmap& src = *layer.bitmap;
  // The blur spreads the drawn area by its reach on every side.
  const IntRect& drawn = layer.dirty;
  const IntRect spread = drawn.outset(pad);
  const int mx0 = spread.x0, my0 = spread.y0, mw = spread.width(), mh = spread.height();
  mask_.assign(static_cast<size_t>(mw) * mh, 0);
  for (int y = drawn.y0; y < drawn.y1; ++y)
    for (int x = drawn.x0; x < drawn.x1; ++x)
      mask_[static_cast<size_t>(y - my0) * mw + (x - mx0)] =
          static_cast<uint8_t>(src.pixels[static_cast<size_t>(y) * src.width + x] >> 24);
  boxBlur3(mask_, mw, mh, radius, blurScratch_);
  const IntRect area = states_.back().clip.intersected(spread.translated(ox, oy));
  if (area.empty()) return;
  markDirty(area);
  platform::Bitmap& dst = target();
  for (int y = area.y0; y < area.y1; ++y) {
    const uint8_t* m = &mask_[static_cast<size_t>(y - oy - my0) * mw + (area.x0 - ox - mx0)];
    uint32_t* row = &dst.pixels[static_cast<size_t>(y) * dst.width];
    blend::fast::overMaskRow(row + area.x0, tint, m, area.width());
  }
}

}  // namespace tw::raster
