#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw::platform {

// A glyph outline in pixels, origin on the baseline at the pen position,
// x to the right and y down. Contours are closed implicitly.
struct GlyphOutline {
  enum class Op : uint8_t { Move, Line, Quad, Cubic };
  std::vector<Op> ops;
  std::vector<float> coords;  // x,y pairs: one for Move/Line, two for Quad, three for Cubic
  void clear() {
    ops.clear();
    coords.clear();
  }
};

struct FaceMetrics {
  float ascent = 0;           // pixels above the baseline
  float descent = 0;          // pixels below the baseline (positive)
  float lineHeight = 0;       // baseline to baseline
  float underlineOffset = 0;  // centre of the underline below the baseline
  float underlineThickness = 1;
};

// Fonts, behind the seam: FreeType and fontconfig on Linux, GDI glyph
// outlines on Windows. A face is one family at one weight and one pixel size;
// ids are small integers that stay valid as long as the source lives.
class GlyphSource {
 public:
  using FaceId = int;
  struct Glyph {
    FaceId face = -1;    // the face that has the character (maybe a fallback)
    uint32_t index = 0;  // glyph index inside that face; 0 is the missing glyph
    friend bool operator==(Glyph, Glyph) = default;
  };

  virtual ~GlyphSource() = default;

  // The face for a family (UTF-8), weight and size. A family that is missing
  // or not scalable ("Fixedsys") maps to the generic sans-serif face.
  virtual FaceId face(const std::string& family, bool bold, float sizePx) = 0;
  virtual FaceMetrics metrics(FaceId face) = 0;

  // The glyph for a character: from `face` when it has it, otherwise from a
  // face of the same weight and size that does.
  virtual Glyph glyph(FaceId face, char32_t ch) = 0;
  virtual float advance(Glyph glyph) = 0;

  // The outline of a glyph; false with an empty outline when it has none.
  // Bold is already applied (a bold face, or the outline emboldened).
  virtual bool outline(Glyph glyph, GlyphOutline& out) = 0;
};

// The platform's glyph source.
std::unique_ptr<GlyphSource> createGlyphSource();

}  // namespace tw::platform
