#include "scene/raster/Rasterizer.h"

#include <algorithm>
#include <cmath>

namespace tw::raster {

namespace {
bool finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

bool Rasterizer::begin(IntRect area) {
  if (area.empty()) return false;
  x0_ = area.x0, y0_ = area.y0, w_ = area.width(), h_ = area.height();
  // Two spare cells: an edge at the right border adds area to the cell after it.
  stride_ = w_ + 2;
  const size_t need = static_cast<size_t>(stride_) * h_;
  if (cells_.size() < need) cells_.resize(need, 0.f);
  if (static_cast<int>(rowMin_.size()) < h_) {
    rowMin_.resize(h_);
    rowMax_.resize(h_);
  }
  std::fill_n(rowMin_.begin(), h_, stride_);
  std::fill_n(rowMax_.begin(), h_, -1);
  if (static_cast<int>(row_.size()) < stride_) row_.resize(stride_);
  return true;
}

void Rasterizer::addLine(PointF a, PointF b) {
  if (!finite(a) || !finite(b)) return;
  float ax = a.x - x0_, ay = a.y - y0_, bx = b.x - x0_, by = b.y - y0_;
  if (ay == by) return;  // horizontal edges cover no area
  // Clip to the rows of the buffer.
  const float h = static_cast<float>(h_);
  if ((ay <= 0 && by <= 0) || (ay >= h && by >= h)) return;
  const float dxdy = (bx - ax) / (by - ay);
  auto clipY = [&](float& x, float& y) {
    if (y < 0)
      x += (0 - y) * dxdy, y = 0;
    else if (y > h)
      x += (h - y) * dxdy, y = h;
  };
  clipY(ax, ay);
  clipY(bx, by);
  if (ay == by) return;
  // Split where the edge leaves the columns: the part to the left still
  // winds the pixels to its right, so it becomes a vertical edge on the left
  // border; the part to the right covers nothing visible and lands in the
  // spare cells.
  const float w = static_cast<float>(w_);
  float xs[4] = {ax, 0, 0, bx}, ys[4] = {ay, 0, 0, by};
  int n = 1;
  float bounds[2] = {0, w};
  float ts[2];
  int nt = 0;
  if (ax != bx) {
    for (float bound : bounds) {
      float t = (bound - ax) / (bx - ax);
      if (t > 0 && t < 1) ts[nt++] = t;
    }
    if (nt == 2 && ts[0] > ts[1]) std::swap(ts[0], ts[1]);
  }
  for (int i = 0; i < nt; ++i) {
    xs[n] = ax + (bx - ax) * ts[i];
    ys[n] = ay + (by - ay) * ts[i];
    ++n;
  }
  xs[n] = bx, ys[n] = by;
  for (int i = 0; i < n; ++i) {
    float x0 = std::clamp(xs[i], 0.f, w), x1 = std::clamp(xs[i + 1], 0.f, w);
    drawLine(x0, ys[i], x1, ys[i + 1]);
  }
}

void Rasterizer::drawLine(float px0, float py0, float px1, float py1) {
  if (py0 == py1) return;
  float dir = 1;
  if (py0 > py1) {
    std::swap(px0, px1);
    std::swap(py0, py1);
    dir = -1;
  }
  const float dxdy = (px1 - px0) / (py1 - py0);
  float x = px0;
  const int yStart = std::max(0, static_cast<int>(py0));
  const int yEnd = std::min(h_, static_cast<int>(std::ceil(py1)));
  for (int y = yStart; y < yEnd; ++y) {
    float* row = &cells_[static_cast<size_t>(y) * stride_];
    const float dy =
        std::min(static_cast<float>(y + 1), py1) - std::max(static_cast<float>(y), py0);
    // Clamped so that rounding along a long edge never leaves the buffer.
    const float xnext = std::clamp(x + dxdy * dy, 0.f, static_cast<float>(w_));
    const float d = dy * dir;
    float xa = x, xb = xnext;
    if (xa > xb) std::swap(xa, xb);
    const float xaFloor = std::floor(xa);
    const int xai = static_cast<int>(xaFloor);
    const float xbCeil = std::ceil(xb);
    const int xbi = static_cast<int>(xbCeil);
    int lo = xai, hi;
    if (xbi <= xai + 1) {
      // The edge stays inside one cell in this row: split the area at its middle.
      const float xmf = 0.5f * (x + xnext) - xaFloor;
      row[xai] += d - d * xmf;
      row[xai + 1] += d * xmf;
      hi = xai + 1;
    } else {
      const float s = 1.f / (xb - xa);
      const float xaf = xa - xaFloor;
      const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
      const float xbf = xb - xbCeil + 1;
      const float am = 0.5f * s * xbf * xbf;
      row[xai] += d * a0;
      if (xbi == xai + 2) {
        row[xai + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = s * (1.5f - xaf);
        row[xai + 1] += d * (a1 - a0);
        for (int xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += d * s;
        const float a2 = a1 + static_cast<float>(xbi - xai - 3) * s;
        row[xbi - 1] += d * (1 - a2 - am);
      }
      row[xbi] += d * am;
      hi = xbi;
    }
    rowMin_[y] = std::min(rowMin_[y], lo);
    rowMax_[y] = std::max(rowMax_[y], hi);
    x = xnext;
  }
}

void Rasterizer::addPath(const Path& path, float dx, float dy) {
  const auto& pts = path.points();
  addContours(path.verbs(), pts.size(), [&](size_t k) {
    return PointF{pts[k].x + dx, pts[k].y + dy};
  });
}

void Rasterizer::addOutline(const platform::GlyphOutline& outline, float dx, float dy) {
  const auto& c = outline.coords;
  addContours(outline.ops, c.size() / 2, [&](size_t k) {
    return PointF{c[2 * k] + dx, c[2 * k + 1] + dy};
  });
}

}  // namespace tw::raster
