// Glyphs on Windows: unhinted TrueType outlines from GDI (GetGlyphOutlineW
// with GGO_NATIVE), so the one rasterizer draws them as on every platform.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/GlyphSource.h"

namespace tw::platform {

namespace {

// Outlines are read at this em size and scaled down, so fractional pixel
// sizes and positions keep their precision.
constexpr int kEm = 1024;

// Stand-ins, in order, for a family that is missing or has no scalable face
// ("Fixedsys"), and the faces that supply characters a face lacks.
const wchar_t* const kSans[] = {L"Microsoft YaHei", L"WenQuanYi Micro Hei",
                                L"Tahoma",          L"Microsoft Sans Serif",
                                L"Arial",           L"DejaVu Sans"};
const wchar_t* const kFallbacks[] = {L"Tahoma",      L"Microsoft YaHei",
                                     L"SimSun",      L"WenQuanYi Micro Hei",
                                     L"DejaVu Sans", L"Arial Unicode MS"};

std::wstring widen(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

float fixedToFloat(FIXED f) {
  return static_cast<float>(f.value) + static_cast<float>(f.fract) / 65536.f;
}

class GdiGlyphSource final : public GlyphSource {
 public:
  GdiGlyphSource() : dc_(CreateCompatibleDC(nullptr)) {}

  ~GdiGlyphSource() override {
    if (dc_) {
      SelectObject(dc_, GetStockObject(SYSTEM_FONT));
      DeleteDC(dc_);
    }
    for (Face& f : faces_)
      if (f.font) DeleteObject(f.font);
  }

  FaceId face(const std::string& family, bool bold, float sizePx) override {
    const float size = std::clamp(sizePx, 1.f, 500.f);
    auto key = std::make_tuple(family, bold, size);
    if (auto it = requests_.find(key); it != requests_.end()) return it->second;
    FaceId primary = open(widen(family), bold, size);
    for (const wchar_t* name : kSans) {
      if (primary >= 0) break;
      primary = open(name, bold, size);
    }
    if (primary < 0) primary = placeholder(size);
    for (const wchar_t* name : kFallbacks) {
      const FaceId fb = open(name, bold, size);
      if (fb >= 0 && fb != primary) faces_[primary].fallbacks.push_back(fb);
    }
    requests_.emplace(key, primary);
    return primary;
  }

  FaceMetrics metrics(FaceId id) override { return valid(id) ? faces_[id].metrics : FaceMetrics{}; }

  Glyph glyph(FaceId id, char32_t ch) override {
    if (!valid(id) || ch > 0xFFFF) return {id, 0};
    if (const auto g = indexIn(id, ch)) return {id, *g};
    for (FaceId fb : faces_[id].fallbacks)
      if (const auto g = indexIn(fb, ch)) return {fb, *g};
    return {id, 0};
  }

  float advance(Glyph g) override {
    if (!select(g.face)) return 0;
    GLYPHMETRICS gm{};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    if (GetGlyphOutlineW(dc_, g.index, GGO_METRICS | GGO_GLYPH_INDEX | GGO_UNHINTED, &gm, 0,
                         nullptr, &identity) == GDI_ERROR)
      return 0;
    return static_cast<float>(gm.gmCellIncX) * faces_[g.face].scale;
  }

  bool outline(Glyph g, GlyphOutline& out) override {
    out.clear();
    if (!select(g.face)) return false;
    GLYPHMETRICS gm{};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const UINT format = GGO_NATIVE | GGO_UNHINTED | GGO_GLYPH_INDEX;
    const DWORD size = GetGlyphOutlineW(dc_, g.index, format, &gm, 0, nullptr, &identity);
    if (size == GDI_ERROR || size == 0 || size > (1u << 22)) return false;
    buffer_.resize(size);
    if (GetGlyphOutlineW(dc_, g.index, format, &gm, size, buffer_.data(), &identity) == GDI_ERROR)
      return false;
    const float s = faces_[g.face].scale;
    auto push = [&](POINTFX p) {
      out.coords.push_back(fixedToFloat(p.x) * s);
      out.coords.push_back(-fixedToFloat(p.y) * s);  // GDI's y points up
    };
    // TTPOLYGONHEADER, then its curves: lines, quadratic B-splines whose
    // on-curve points between two controls are implied at their midpoint,
    // and cubic Béziers.
    const BYTE* p = buffer_.data();
    const BYTE* end = p + size;
    while (p + sizeof(TTPOLYGONHEADER) <= end) {
      const auto* header = reinterpret_cast<const TTPOLYGONHEADER*>(p);
      if (header->cb < sizeof(TTPOLYGONHEADER) || header->cb > static_cast<DWORD>(end - p)) break;
      const BYTE* contourEnd = p + header->cb;
      out.ops.push_back(GlyphOutline::Op::Move);
      push(header->pfxStart);
      POINTFX current = header->pfxStart;
      const BYTE* c = p + sizeof(TTPOLYGONHEADER);
      while (c + offsetof(TTPOLYCURVE, apfx) <= contourEnd) {
        const auto* curve = reinterpret_cast<const TTPOLYCURVE*>(c);
        const size_t bytes = offsetof(TTPOLYCURVE, apfx) + sizeof(POINTFX) * curve->cpfx;
        if (curve->cpfx == 0 || c + bytes > contourEnd) break;
        const POINTFX* pts = curve->apfx;
        if (curve->wType == TT_PRIM_LINE) {
          for (WORD i = 0; i < curve->cpfx; ++i) {
            out.ops.push_back(GlyphOutline::Op::Line);
            push(pts[i]);
          }
          current = pts[curve->cpfx - 1];
        } else if (curve->wType == TT_PRIM_QSPLINE) {
          for (WORD i = 0; i + 1 < curve->cpfx; ++i) {
            POINTFX on = pts[i + 1];
            if (i + 2 < curve->cpfx) {
              // The implied on-curve point halfway between two controls.
              const double mx = (fixedToFloat(pts[i].x) + fixedToFloat(pts[i + 1].x)) / 2;
              const double my = (fixedToFloat(pts[i].y) + fixedToFloat(pts[i + 1].y)) / 2;
              const LONG vx = static_cast<LONG>(std::lround(mx * 65536)),
                         vy = static_cast<LONG>(std::lround(my * 65536));
              on.x.value = static_cast<short>(vx >> 16),
              on.x.fract = static_cast<WORD>(vx & 0xFFFF);
              on.y.value = static_cast<short>(vy >> 16),
              on.y.fract = static_cast<WORD>(vy & 0xFFFF);
            }
            out.ops.push_back(GlyphOutline::Op::Quad);
            push(pts[i]);
            push(on);
            current = on;
          }
        } else if (curve->wType == TT_PRIM_CSPLINE) {
          for (WORD i = 0; i + 2 < curve->cpfx; i += 3) {
            out.ops.push_back(GlyphOutline::Op::Cubic);
            push(pts[i]);
            push(pts[i + 1]);
            push(pts[i + 2]);
            current = pts[i + 2];
          }
        }
        c += bytes;
      }
      (void)current;
      p = contourEnd;
    }
    return !out.ops.empty();
  }

 private:
  struct Face {
    HFONT font = nullptr;
    float scale = 1;  // pixels per outline unit
    FaceMetrics metrics;
    std::vector<FaceId> fallbacks;
    std::map<char32_t, WORD> indices;  // 0xFFFF: missing
  };

  bool valid(FaceId id) const { return id >= 0 && static_cast<size_t>(id) < faces_.size(); }

  bool select(FaceId id) {
    if (!dc_ || !valid(id) || !faces_[id].font) return false;
    if (selected_ != id) {
      SelectObject(dc_, faces_[id].font);
      selected_ = id;
    }
    return true;
  }

  std::optional<uint32_t> indexIn(FaceId id, char32_t ch) {
    if (!select(id)) return std::nullopt;
    Face& f = faces_[id];
    auto it = f.indices.find(ch);
    if (it == f.indices.end()) {
      const wchar_t wc = static_cast<wchar_t>(ch);
      WORD index = 0xFFFF;
      if (GetGlyphIndicesW(dc_, &wc, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        index = 0xFFFF;
      // Some faces map a character to an empty glyph; for anything but a
      // blank that counts as missing, so the next face supplies it.
      const bool blank = ch < 0x21 || ch == 0xA0 || ch == 0x3000;
      if (index != 0xFFFF && !blank) {
        GLYPHMETRICS gm{};
        const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        const DWORD size = GetGlyphOutlineW(dc_, index, GGO_NATIVE | GGO_UNHINTED | GGO_GLYPH_INDEX,
                                            &gm, 0, nullptr, &identity);
        if (size == 0 || size == GDI_ERROR) index = 0xFFFF;
      }
      it = f.indices.emplace(ch, index).first;
    }
    if (it->second == 0xFFFF) return std::nullopt;
    return it->second;
  }

  // A face of exactly this family with outlines, or nothing.
  FaceId open(const std::wstring& family, bool bold, float size) {
    if (!dc_ || family.empty() || family.size() >= LF_FACESIZE) return -1;
    auto key = std::make_tuple(family, bold, size);
    if (auto it = opened_.find(key); it != opened_.end()) return it->second;
    LOGFONTW lf{};
    lf.lfHeight = -kEm;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lf.lfQuality = ANTIALIASED_QUALITY;
    family.copy(lf.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    FaceId id = -1;
    if (font) {
      HGDIOBJ old = SelectObject(dc_, font);
      selected_ = -1;
      wchar_t actual[LF_FACESIZE] = {};
      GetTextFaceW(dc_, LF_FACESIZE, actual);
      TEXTMETRICW tm{};
      GetTextMetricsW(dc_, &tm);
      // GDI substitutes another face for a missing family; only the asked-for
      // face with outlines counts.
      const bool same = lstrcmpiW(actual, family.c_str()) == 0;
      const bool outlines = (tm.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR)) != 0;
      Face f;
      if (same && outlines) {
        f.font = font;
        f.scale = size / static_cast<float>(kEm);
        f.metrics.ascent = static_cast<float>(tm.tmAscent) * f.scale;
        f.metrics.descent = static_cast<float>(tm.tmDescent) * f.scale;
        f.metrics.lineHeight = f.metrics.ascent + f.metrics.descent;
        OUTLINETEXTMETRICW otm{};
        otm.otmSize = sizeof(otm);
        if (GetOutlineTextMetricsW(dc_, sizeof(otm), &otm)) {
          f.metrics.underlineOffset = -static_cast<float>(otm.otmsUnderscorePosition) * f.scale;
          f.metrics.underlineThickness =
              std::max(1.f, static_cast<float>(otm.otmsUnderscoreSize) * f.scale);
        } else {
          f.metrics.underlineOffset = f.metrics.descent / 2;
        }
        faces_.push_back(std::move(f));
        id = static_cast<FaceId>(faces_.size() - 1);
      }
      SelectObject(dc_, old);
      if (id < 0) DeleteObject(font);
    }
    opened_.emplace(key, id);
    return id;
  }

  FaceId placeholder(float size) {
    Face f;
    f.metrics = {size * 0.9f, size * 0.25f, size * 1.15f, size * 0.1f, 1.f};
    faces_.push_back(std::move(f));
    return static_cast<FaceId>(faces_.size() - 1);
  }

  HDC dc_ = nullptr;
  FaceId selected_ = -1;
  std::vector<Face> faces_;
  std::vector<BYTE> buffer_;
  std::map<std::tuple<std::string, bool, float>, FaceId> requests_;
  std::map<std::tuple<std::wstring, bool, float>, FaceId> opened_;
};

}  // namespace

std::unique_ptr<GlyphSource> createGlyphSource() { return std::make_unique<GdiGlyphSource>(); }

}  // namespace tw::platform
