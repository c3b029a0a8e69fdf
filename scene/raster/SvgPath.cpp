#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "core/Decimal.h"
#include "scene/raster/Path.h"

namespace tw::raster {

namespace {

// Reads SVG path data: numbers with optional sign, fraction and exponent,
// separated by blanks or commas (or by nothing when a sign or second point
// starts the next number, as "1.5.5" and "1-2" allow).
class SvgReader {
 public:
  explicit SvgReader(std::string_view d) : d_(d) {}

  void skipSeparators() {
    while (pos_ < d_.size() &&
           (std::isspace(static_cast<unsigned char>(d_[pos_])) || d_[pos_] == ','))
      ++pos_;
  }
  bool atEnd() {
    skipSeparators();
    return pos_ >= d_.size();
  }
  bool atCommand() {
    skipSeparators();
    return pos_ < d_.size() && std::isalpha(static_cast<unsigned char>(d_[pos_])) &&
           d_[pos_] != 'e' && d_[pos_] != 'E';
  }
  char command() { return d_[pos_++]; }
  bool atNumber() {
    skipSeparators();
    if (pos_ >= d_.size()) return false;
    char c = d_[pos_];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
  }
  bool number(float& out) {
    skipSeparators();
    const std::size_t length = core::decimalLength(d_.substr(pos_));
    if (length == 0) return false;
    auto v = core::decimalValue(d_.substr(pos_, length));
    if (!v || std::fabs(*v) > 1e7) return false;
    out = static_cast<float>(*v);
    pos_ += length;
    return true;
  }
  // An arc flag may be written without a separator ("a1 1 0 00 1 1").
  bool flag(bool& out) {
    skipSeparators();
    if (pos_ < d_.size() && (d_[pos_] == '0' || d_[pos_] == '1')) {
      out = d_[pos_++] == '1';
      return true;
    }
    return false;
  }

 private:
  std::string_view d_;
  size_t pos_ = 0;
};

// Endpoint to centre parameterisation of an elliptical arc (SVG 1.1, F.6.5),
// then one cubic per quarter turn at most.
void arcTo(Path& path, float x0, float y0, float rx, float ry, float angleDeg, bool large,
           bool sweep, float x, float y) {
  if (x0 == x && y0 == y) return;
  rx = std::fabs(rx), ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(x, y);
    return;
  }
  const double phi = angleDeg * std::numbers::pi / 180, cphi = std::cos(phi), sphi = std::sin(phi);
  const double dx2 = (x0 - x) / 2.0, dy2 = (y0 - y) / 2.0;
  const double x1p = cphi * dx2 + sphi * dy2, y1p = -sphi * dx2 + cphi * dy2;
  double rxs = rx * rx, rys = ry * ry;
  const double lambda = x1p * x1p / rxs + y1p * y1p / rys;
  double Rx = rx, Ry = ry;
  if (lambda > 1) {
    Rx *= std::sqrt(lambda), Ry *= std::sqrt(lambda);
    rxs = Rx * Rx, rys = Ry * Ry;
  }
  double num = rxs * rys - rxs * y1p * y1p - rys * x1p * x1p;
  double den = rxs * y1p * y1p + rys * x1p * x1p;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (large == sweep) coef = -coef;
  const double cxp = coef * Rx * y1p / Ry, cyp = -coef * Ry * x1p / Rx;
  const double cx = cphi * cxp - sphi * cyp + (x0 + x) / 2.0;
  const double cy = sphi * cxp + cphi * cyp + (y0 + y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1p - cxp) / Rx, (y1p - cyp) / Ry);
  double dtheta = angle((x1p - cxp) / Rx, (y1p - cyp) / Ry, (-x1p - cxp) / Rx, (-y1p - cyp) / Ry);
  if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
  if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
  const int segments =
      std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (std::numbers::pi / 2) - 1e-6)));
  const double delta = dtheta / segments;
  const double t = 4.0 / 3.0 * std::tan(delta / 4);
  double a = theta1;
  for (int i = 0; i < segments; ++i) {
    const double c1 = std::cos(a), s1 = std::sin(a), c2 = std::cos(a + delta),
                 s2 = std::sin(a + delta);
    auto map = [&](double ex, double ey, float& ox, float& oy) {
      ox = static_cast<float>(cphi * Rx * ex - sphi * Ry * ey + cx);
      oy = static_cast<float>(sphi * Rx * ex + cphi * Ry * ey + cy);
    };
    float ax, ay, bx, by, ex, ey;
    map(c1 - t * s1, s1 + t * c1, ax, ay);
    map(c2 + t * s2, s2 - t * c2, bx, by);
    map(c2, s2, ex, ey);
    if (i == segments - 1) ex = x, ey = y;
    path.cubicTo(ax, ay, bx, by, ex, ey);
    a += delta;
  }
}

}  // namespace

Path Path::fromSvg(std::string_view d) {
  Path path;
  SvgReader in(d);
  float cx = 0, cy = 0;    // current point
  float sx = 0, sy = 0;    // start of the contour
  float lcx = 0, lcy = 0;  // last control point, for S and T
  char last = 0;
  char cmd = 0;
  while (!in.atEnd()) {
    if (in.atCommand()) {
      cmd = in.command();
    } else if (cmd == 0 || !in.atNumber()) {
      break;  // garbage where a command should be
    } else if (cmd == 'M') {
      cmd = 'L';  // further pairs after a move are lines
    } else if (cmd == 'm') {
      cmd = 'l';
    } else if (cmd == 'Z' || cmd == 'z') {
      break;
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    const float ox = rel ? cx : 0, oy = rel ? cy : 0;
    float v[7];
    auto read = [&](int n) {
      for (int i = 0; i < n; ++i)
        if (!in.number(v[i])) return false;
      return true;
    };
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    bool ok = true;
    switch (up) {
      case 'M':
        if ((ok = read(2))) {
          cx = v[0] + ox, cy = v[1] + oy;
          path.moveTo(cx, cy);
          sx = cx, sy = cy;
        }
        break;
      case 'L':
        if ((ok = read(2))) path.lineTo(cx = v[0] + ox, cy = v[1] + oy);
        break;
      case 'H':
        if ((ok = read(1))) path.lineTo(cx = v[0] + ox, cy);
        break;
      case 'V':
        if ((ok = read(1))) path.lineTo(cx, cy = v[0] + oy);
        break;
      case 'C':
        if ((ok = read(6))) {
          path.cubicTo(v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy, v[4] + ox, v[5] + oy);
          lcx = v[2] + ox, lcy = v[3] + oy, cx = v[4] + ox, cy = v[5] + oy;
        }
        break;
      case 'S':
        if ((ok = read(4))) {
          const bool smooth = last == 'C' || last == 'S';
          const float c1x = smooth ? 2 * cx - lcx : cx, c1y = smooth ? 2 * cy - lcy : cy;
          path.cubicTo(c1x, c1y, v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy);
          lcx = v[0] + ox, lcy = v[1] + oy, cx = v[2] + ox, cy = v[3] + oy;
        }
        break;
      case 'Q':
        if ((ok = read(4))) {
          path.quadTo(v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy);
          lcx = v[0] + ox, lcy = v[1] + oy, cx = v[2] + ox, cy = v[3] + oy;
        }
        break;
      case 'T':
        if ((ok = read(2))) {
          const bool smooth = last == 'Q' || last == 'T';
          const float qx = smooth ? 2 * cx - lcx : cx, qy = smooth ? 2 * cy - lcy : cy;
          path.quadTo(qx, qy, v[0] + ox, v[1] + oy);
          lcx = qx, lcy = qy, cx = v[0] + ox, cy = v[1] + oy;
        }
        break;
      case 'A': {
        bool large = false, sweep = false;
        ok = in.number(v[0]) && in.number(v[1]) && in.number(v[2]) && in.flag(large) &&
             in.flag(sweep) && in.number(v[3]) && in.number(v[4]);
        if (ok) {
          if (path.empty()) path.moveTo(cx, cy);
          arcTo(path, cx, cy, v[0], v[1], v[2], large, sweep, v[3] + ox, v[4] + oy);
          cx = v[3] + ox, cy = v[4] + oy;
        }
        break;
      }
      case 'Z':
        path.close();
        cx = sx, cy = sy;
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    last = up;
  }
  return path;
}

}  // namespace tw::raster
