#include "scene/GlyphCheckBox.h"

#include <algorithm>
#include <cmath>

#include "scene/AccessKeyText.h"
#include "scene/Scene.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

namespace {
raster::Color mix(raster::Color a, raster::Color b, float t) {
  auto lerp = [t](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(x + (static_cast<float>(y) - x) * t));
  };
  return {lerp(a.a, b.a), lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b)};
}
}  // namespace

GlyphCheckBox::GlyphCheckBox(std::string name)
    : CheckBox(ElementKind::GlyphCheckBox, std::move(name)) {
  actionFirst_ = true;
}

GlyphCheckBox::~GlyphCheckBox() {
  if (host_)
    if (Animator* a = Animator::find(*host_)) a->stop(*this);
}

void GlyphCheckBox::setGlyph(raster::Path glyph) {
  glyph_ = std::move(glyph);
  invalidate();
}

bool GlyphCheckBox::transitionRunning() const {
  if (!host_) return false;
  Animator* a = Animator::find(*host_);
  return a && a->running(*this);
}

void GlyphCheckBox::checkedChanged() {
  from_ = color_;
  to_ = checked() ? kChecked : kUnchecked;
  if (scene() && !scene()->appearance().animations) {
    // Reduced motion: the colour jumps to its end.
    color_ = to_;
  } else if (scene()) {
    host_ = &scene()->host();
    startMs_ = host_->nowMs();
    Animator::of(*host_).start(*this);
  } else {
    color_ = to_;
  }
  CheckBox::checkedChanged();
}

bool GlyphCheckBox::keyDown(platform::KeyEvent key) {
  using platform::Key;
  if ((key.key != Key::Space && key.key != Key::Enter) || key.alt || key.ctrl) return false;
  // The button's action alone: the highlight is the pointer's.
  Element::click();
  return true;
}

bool GlyphCheckBox::step(int64_t nowMs) {
  float t = std::clamp(static_cast<float>(nowMs - startMs_) / kTransitionMs, 0.0f, 1.0f);
  if (scene() && !scene()->appearance().animations) t = 1;
  color_ = mix(from_, to_, t);
  invalidate();
  return t < 1;
}

void GlyphCheckBox::paint(raster::Canvas& canvas) {
  if (glyph_.empty()) return;
  const RectF b = glyph_.bounds();
  if (b.w <= 0 || b.h <= 0) return;
  const float column = std::min(kColumnWidth, width());
  const float scale = std::min(column / b.w, height() / b.h);
  const float dx = (column - b.w * scale) / 2 - b.x * scale;
  const float dy = (height() - b.h * scale) / 2 - b.y * scale;
  const raster::Path fitted = glyph_.transformed(scale, dx, dy);
  raster::Color color = color_;
  // A disabled button shows its glyph at half strength.
  if (!effectivelyEnabled()) color = color.withOpacity(0.5f);
  const theme::Palette p = paletteOf(*this);
  if (p.highContrast) color = !effectivelyEnabled() ? p.textDisabled : checked() ? p.focus : p.text;
  if (focused()) {
    const raster::Glow glow{p.highContrast ? p.focus : kGlow, 0.2f, 0.9f};
    canvas.beginLayer();
    canvas.fillPath(fitted, raster::FillRule::EvenOdd, raster::Paint::solid(color));
    canvas.endLayer(1, nullptr, &glow);
  } else {
    canvas.fillPath(fitted, raster::FillRule::EvenOdd, raster::Paint::solid(color));
  }
}

}  // namespace tw::scene
