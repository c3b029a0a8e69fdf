#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "scene/raster/Blend.h"
#include "scene/raster/BlendRow.h"
#include "scene/raster/Color.h"
#include "scene/raster/Geometry.h"

namespace tw::raster {

struct GradientStop {
  float offset = 0;  // 0..1 along the shape's bounds
  Color color;
};

// What fills a shape: one colour, or a linear gradient across the bounds of
// the shape being drawn (top to bottom or left to right).
struct Paint {
  enum class Kind { Solid, Linear };

  Kind kind = Kind::Solid;
  Color color;                      // Solid
  std::vector<GradientStop> stops;  // Linear, sorted by offset
  bool vertical = true;             // Linear: true top to bottom, false left to right

  static Paint solid(Color c) { return Paint{Kind::Solid, c, {}, true}; }
  static Paint linear(std::vector<GradientStop> stops, bool vertical);

  // Nothing would be drawn: a transparent colour or only transparent stops.
  bool invisible() const;
};

// A colour as one premultiplied pixel, its alpha multiplied by `opacity` (0..1).
uint32_t premultipliedPixel(Color color, float opacity);

// A paint made ready for one area of the device: one pixel for a solid
// colour, or a ramp of one pixel per row (vertical gradient) or per column of
// the area, sampled at pixel centres. It then blends covered runs of that
// area into rows of premultiplied pixels, source over.
class Shader {
 public:
  // `paintBounds` are the device bounds the gradient runs across.
  void prepare(const Paint& paint, RectF paintBounds, IntRect area, float opacity);

  // Pixels x .. x+count-1 of row y, with a coverage each; `row` is the row's first pixel.
  void span(uint32_t* row, int y, int x, const uint8_t* coverage, int count) const {
    if (kind_ == Paint::Kind::Solid || vertical_) {
      const uint32_t s = kind_ == Paint::Kind::Solid ? solid_ : ramp_[y - origin_];
      blend::fast::overMaskRow(row + x, s, coverage, count);
    } else {
      blend::fast::overSourceMaskRow(row + x, &ramp_[x - origin_], coverage, count);
    }
  }

  // Pixels x .. x+count-1 of row y, all with one coverage.
  void run(uint32_t* row, int y, int x, int count, uint8_t coverage) const {
    uint32_t* px = row + x;
    if (kind_ == Paint::Kind::Solid || vertical_) {
      uint32_t s = kind_ == Paint::Kind::Solid ? solid_ : ramp_[y - origin_];
      if (coverage != 255) s = blend::scale(s, blend::factor(coverage));
      blend::fast::overSolidRow(px, s, count);
    } else {
      blend::fast::overRow(px, &ramp_[x - origin_], count, blend::factor(coverage));
    }
  }

 private:
  Paint::Kind kind_ = Paint::Kind::Solid;
  bool vertical_ = true;
  uint32_t solid_ = 0;
  int origin_ = 0;  // the first row or column of the ramp
  std::vector<uint32_t> ramp_;
};

}  // namespace tw::raster
