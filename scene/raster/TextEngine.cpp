#include "scene/raster/TextEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "scene/raster/Rasterizer.h"
#include "scene/raster/TextBreak.h"

namespace tw::raster {

struct TextEngine::Impl {
  struct Shaped {
    platform::GlyphSource::Glyph glyph;
    float advance = 0;
  };
  std::map<std::tuple<std::string, bool, float>, platform::GlyphSource::FaceId> faces;
  std::unordered_map<uint64_t, Shaped> shaped;  // (face, character)
  std::vector<Shaped> run;                      // the characters of one layout
  platform::GlyphOutline outline;
  Rasterizer rasterizer;
};

TextEngine::TextEngine() : TextEngine(platform::createGlyphSource()) {}

TextEngine::TextEngine(std::unique_ptr<platform::GlyphSource> source)
    : source_(std::move(source)), impl_(std::make_unique<Impl>()) {}

TextEngine::~TextEngine() = default;

TextLayout TextEngine::layout(std::u32string_view text, RectF box, const TextStyle& style) {
  TextLayout out;
  layoutInto(out, text, box, style);
  return out;
}

PointF TextEngine::measure(std::u32string_view text, const Font& font, float maxWidth) {
  TextStyle style;
  style.font = font;
  style.wrap = maxWidth > 0;
  TextLayout out;
  layoutInto(out, text, {0, 0, maxWidth > 0 ? maxWidth : 0, 0}, style);
  return {out.width, out.height};
}

void TextEngine::layoutInto(TextLayout& out, std::u32string_view text, RectF box,
                            const TextStyle& style) {
  out.glyphs.clear();
  out.lines.clear();
  out.width = out.height = 0;
  const float size =
      std::isfinite(style.font.sizePx) ? std::clamp(style.font.sizePx, 1.f, 500.f) : 12.f;
  auto key = std::make_tuple(style.font.family, style.font.bold, size);
  auto found = impl_->faces.find(key);
  if (found == impl_->faces.end())
    found =
        impl_->faces.emplace(key, source_->face(style.font.family, style.font.bold, size)).first;
  const auto face = found->second;
  out.metrics = source_->metrics(face);

  // Glyphs and advances of every character, each looked up once per face.
  auto& run = impl_->run;
  run.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\t') c = U' ';
    if (c == U'\n' || c == U'\r') {
      run[i] = {};
      continue;
    }
    const uint64_t k = (static_cast<uint64_t>(face) << 32) | c;
    auto it = impl_->shaped.find(k);
    if (it == impl_->shaped.end()) {
      Impl::Shaped s;
      s.glyph = source_->glyph(face, c);
      s.advance = source_->advance(s.glyph);
      it = impl_->shaped.emplace(k, s).first;
    }
    run[i] = it->second;
  }

  // Lines: [start, end) of characters and their width without trailing blanks.
  struct Span {
    size_t start, end;
    float width;
  };
  std::vector<Span> spans;
  const bool wrap = style.wrap && box.w > 0;
  const float limit = box.w + 0.01f;
  size_t start = 0;
  while (start <= text.size()) {
    size_t i = start;
    float x = 0;
    size_t lastBreak = start;  // where the next line could start
    size_t end = text.size();
    size_t next = text.size() + 1;
    for (; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (c == U'\n') {
        end = i;
        next = i + 1;
        break;
      }
      if (c == U'\r') continue;
      if (i > start && canBreakBefore(text, i)) lastBreak = i;
      const float nx = x + run[i].advance;
      if (wrap && nx > limit && !isBlank(c) && i > start) {
        // Break at the last opportunity; a word wider than the box is cut
        // where it overflows, so nothing is drawn outside the box sideways.
        end = next = lastBreak > start ? lastBreak : i;
        break;
      }
      x = nx;
    }
    if (i >= text.size()) end = text.size();
    // Width without the trailing blanks that hang past the edge.
    size_t visibleEnd = end;
    while (visibleEnd > start && (isBlank(text[visibleEnd - 1]) || text[visibleEnd - 1] == U'\r'))
      --visibleEnd;
    float width = 0;
    for (size_t j = start; j < visibleEnd; ++j) width += run[j].advance;
    spans.push_back({start, end, width});
    if (next > text.size()) break;
    start = next;
  }

  const float lineHeight = out.metrics.lineHeight;
  const float total = lineHeight * static_cast<float>(spans.size());
  float top = box.y;
  if (style.v == VAlign::Center)
    top = box.y + (box.h - total) / 2;
  else if (style.v == VAlign::Bottom)
    top = box.y + box.h - total;
  out.height = total;
  for (size_t li = 0; li < spans.size(); ++li) {
    const Span& sp = spans[li];
    TextLine line;
    line.width = sp.width;
    line.baseline = top + out.metrics.ascent + lineHeight * static_cast<float>(li);
    line.x = box.x;
    if (style.h == HAlign::Center)
      line.x = box.x + (box.w - sp.width) / 2;
    else if (style.h == HAlign::Right)
      line.x = box.x + box.w - sp.width;
    line.firstGlyph = out.glyphs.size();
    float x = line.x;
    for (size_t j = sp.start; j < sp.end; ++j) {
      if (text[j] == U'\r' || text[j] == U'\n') continue;
      if (!isBlank(text[j])) out.glyphs.push_back({run[j].glyph, x, line.baseline});
      x += run[j].advance;
    }
    line.glyphCount = out.glyphs.size() - line.firstGlyph;
    out.width = std::max(out.width, sp.width);
    out.lines.push_back(line);
  }
}

const GlyphMask& TextEngine::mask(platform::GlyphSource::Glyph glyph, int subpixelX) {
  subpixelX &= 3;
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(glyph.face)) << 34) |
                       (static_cast<uint64_t>(glyph.index) << 2) | static_cast<uint64_t>(subpixelX);
  auto it = masks_.find(key);
  if (it != masks_.end()) return *it->second;
  auto m = std::make_unique<GlyphMask>();
  ++rasterised_;
  auto& outline = impl_->outline;
  outline.clear();
  if (source_->outline(glyph, outline) && outline.coords.size() >= 2) {
    const float dx = subpixelX * 0.25f;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (size_t i = 0; i + 1 < outline.coords.size(); i += 2) {
      const float x = outline.coords[i] + dx, y = outline.coords[i + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (x0 <= x1 && y0 <= y1 && x1 - x0 < 2000 && y1 - y0 < 2000) {
      m->left = static_cast<int>(std::floor(x0));
      m->top = static_cast<int>(std::floor(y0));
      m->width = static_cast<int>(std::ceil(x1)) - m->left;
      m->height = static_cast<int>(std::ceil(y1)) - m->top;
      if (m->width > 0 && m->height > 0) {
        m->coverage.assign(static_cast<size_t>(m->width) * m->height, 0);
        Rasterizer& r = impl_->rasterizer;
        r.begin(IntRect::fromSize(m->left, m->top, m->width, m->height));
        r.addOutline(outline, dx, 0);
        struct Sink {
          GlyphMask& m;
          uint8_t* at(int y, int x) {
            return &m.coverage[static_cast<size_t>(y - m.top) * m.width + (x - m.left)];
          }
          void span(int y, int x, const uint8_t* c, int n) { std::copy_n(c, n, at(y, x)); }
          void fill(int y, int x, int n, uint8_t c) { std::fill_n(at(y, x), n, c); }
        };
        r.sweep(FillRule::NonZero, Sink{*m});
      } else {
        m->width = m->height = 0;
      }
    }
  }
  return *masks_.emplace(key, std::move(m)).first->second;
}

}  // namespace tw::raster
