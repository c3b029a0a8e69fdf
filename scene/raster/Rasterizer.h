#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/GlyphSource.h"
#include "scene/raster/Flatten.h"
#include "scene/raster/Geometry.h"
#include "scene/raster/Path.h"
#include "scene/raster/Simd.h"

#if TW_RASTER_SSE2
#include <emmintrin.h>
#endif

namespace tw::raster {

// The first of cells[from .. end) that holds an edge (is not zero), or end:
// the sweep skips the insides of shapes and the holes of rings with it,
// which are most of their pixels.
namespace scan {
namespace plain {
inline int nextEdge(const float* cells, int from, int end) {
  while (from < end && cells[from] == 0) ++from;
  return from;
}
}  // namespace plain
#if TW_RASTER_SSE2
namespace sse2 {
// Four cells to a comparison. -0 counts as zero and NaN as an edge, as in
// the plain version.
inline int nextEdge(const float* cells, int from, int end) {
  const __m128 zero = _mm_setzero_ps();
  for (; from + 4 <= end; from += 4) {
    const int edges = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(cells + from), zero));
    if (edges) return from + std::countr_zero(static_cast<unsigned>(edges));
  }
  return plain::nextEdge(cells, from, end);
}
}  // namespace sse2
namespace fast = sse2;
#else
namespace fast = plain;
#endif
}  // namespace scan

// Scan conversion with exact-area anti-aliasing: every edge adds, to each
// cell it crosses, the signed area it covers to its right (the method of
// font-rs and stb_truetype), and a running sum along each scanline then gives
// each pixel's coverage. Curves are flattened into lines first; no
// supersampling. The buffers grow to the largest area drawn and are reused,
// so drawing allocates nothing once warmed up.
class Rasterizer {
 public:
  // Starts a shape whose coverage is wanted for the device pixels of
  // `area`; false when that area is empty.
  bool begin(IntRect area);

  // Adds the edges of a path (translated by dx, dy) or of a glyph outline.
  void addPath(const Path& path, float dx, float dy);
  void addOutline(const platform::GlyphOutline& outline, float dx, float dy);
  void addLine(PointF a, PointF b);

  // Emits the coverage row by row: sink.span(y, x, coverage, count) with
  // 8-bit coverage for pixels x .. x+count-1, and sink.fill(y, x, count, c)
  // for runs of one coverage c > 0. The accumulation buffer is left cleared
  // for the next shape.
  template <class Sink>
  void sweep(FillRule rule, Sink&& sink);

 private:
  // The edges of an outline's contours, each closed, its curves flattened.
  template <class Verbs, class PointAt>
  void addContours(const Verbs& verbs, size_t pointCount, PointAt&& point);
  void drawLine(float x0, float y0, float x1, float y1);  // buffer coordinates, clipped

  int x0_ = 0, y0_ = 0, w_ = 0, h_ = 0, stride_ = 0;
  std::vector<float> cells_;
  std::vector<int> rowMin_, rowMax_;
  std::vector<uint8_t> row_;
};

template <class Verbs, class PointAt>
void Rasterizer::addContours(const Verbs& verbs, size_t pointCount, PointAt&& point) {
  // Every contour is filled as if closed.
  struct Edges {
    Rasterizer& r;
    PointF pen{}, start{};
    bool open = false;
    void moveTo(PointF p) {
      close();
      pen = start = p;
      open = true;
    }
    void lineTo(PointF p) {
      r.addLine(pen, p);
      pen = p, open = true;
    }
    void close() {
      if (open) r.addLine(pen, start);
      pen = start, open = false;
    }
  } edges{*this};
  flatten(verbs, pointCount, point, Flatness{}, edges);
  edges.close();
}

template <class Sink>
void Rasterizer::sweep(FillRule rule, Sink&& sink) {
  auto coverage = [rule](float acc) {
    float a = acc < 0 ? -acc : acc;
    if (rule == FillRule::EvenOdd) {
      a = a - 2.f * static_cast<float>(static_cast<int>(a * 0.5f));
      if (a > 1) a = 2 - a;
    } else if (a > 1) {
      a = 1;
    }
    return static_cast<uint8_t>(a * 255.f + 0.5f);
  };
  for (int y = 0; y < h_; ++y) {
    const int lo = rowMin_[y], touched = rowMax_[y];
    if (lo > touched) continue;
    rowMin_[y] = stride_;
    rowMax_[y] = -1;
    float* cell = &cells_[static_cast<size_t>(y) * stride_];
    const int hi = std::min(touched, w_ - 1);
    float acc = 0;
    int pending = -1;  // start of a run of per-pixel coverage not yet emitted
    auto flush = [&](int end) {
      if (pending >= 0) sink.span(y + y0_, pending + x0_, &row_[pending], end - pending);
      pending = -1;
    };
    int x = lo;
    while (x <= hi) {
      if (cell[x] == 0) {
        // No edge here: the coverage stays what it was, so a long run is
        // emitted as one constant span (interiors, and the holes of rings).
        const int e = scan::fast::nextEdge(cell, x + 1, hi + 1);
        if (e - x >= 4) {
          flush(x);
          if (const uint8_t c = coverage(acc)) sink.fill(y + y0_, x + x0_, e - x, c);
          x = e;
          continue;
        }
      }
      acc += cell[x];
      cell[x] = 0;
      row_[x] = coverage(acc);
      if (pending < 0) pending = x;
      ++x;
    }
    flush(hi + 1);
    for (int k = hi + 1; k <= touched; ++k) cell[k] = 0;
  }
}

}  // namespace tw::raster
