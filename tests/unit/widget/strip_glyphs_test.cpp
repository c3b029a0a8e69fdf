// The tool strip's glyph outlines: well-formed path data that fills exactly the
// box each glyph declares, and the close glyph's fixed polygon.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scene/raster/Path.h"
#include "widget/StripGlyphs.h"

namespace {

struct Point {
  double x = 0;
  double y = 0;
};

// The outline as the widget will see it: contours of points, with arcs and
// curves flattened finely enough to measure the bounds to a hundredth.
struct Outline {
  std::vector<std::vector<Point>> contours;
  std::vector<Point> vertices;  // the endpoints named in the data, in order
  bool ok = true;
  std::string error;
};

class PathReader {
 public:
  explicit PathReader(std::string_view data) : m_data(data) {}

  Outline read() {
    Outline out;
    char command = 0;
    Point current;
    bool open = false;
    while (skip_space(), m_pos < m_data.size()) {
      char const c = m_data[m_pos];
      if (std::isalpha(static_cast<unsigned char>(c))) {
        command = c;
        ++m_pos;
      } else if (command == 0 || command == 'Z') {
        return fail(out, "number without a command");
      }
      switch (command) {
        case 'M':
          if (open) return fail(out, "contour not closed before M");
          current = point();
          out.contours.push_back({current});
          out.vertices.push_back(current);
          open = true;
          command = 'L';
          break;
        case 'L':
          if (!open) return fail(out, "L outside a contour");
          current = point();
          out.contours.back().push_back(current);
          out.vertices.push_back(current);
          break;
        case 'A': {
          if (!open) return fail(out, "A outside a contour");
          double const rx = number(), ry = number(), rotation = number();
          bool const large = number() != 0, sweep = number() != 0;
          Point const end = point();
          if (rotation != 0) return fail(out, "rotated arc");
          flatten_arc(out.contours.back(), current, end, rx, ry, large, sweep);
          current = end;
          out.vertices.push_back(current);
          break;
        }
        case 'Z':
          if (!open) return fail(out, "Z outside a contour");
          open = false;
          break;
        default:
          return fail(out, std::string("unexpected command ") + command);
      }
      if (!m_ok) return fail(out, "bad number");
    }
    if (open) return fail(out, "last contour not closed");
    return out;
  }

 private:
  Outline fail(Outline& out, std::string const& why) {
    out.ok = false;
    out.error = why + " at offset " + std::to_string(m_pos);
    return out;
  }

  void skip_space() {
    while (m_pos < m_data.size() && (m_data[m_pos] == ' ' || m_data[m_pos] == ',')) ++m_pos;
  }

  double number() {
    skip_space();
    std::string const rest(m_data.substr(m_pos, 32));
    char* end = nullptr;
    double const value = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) m_ok = false;
    m_pos += static_cast<std::size_t>(end - rest.c_str());
    return value;
  }

  Point point() {
    double const x = number();
    return {x, number()};
  }

  // Endpoint to centre parameterisation of an axis-aligned elliptical arc.
  static void flatten_arc(std::vector<Point>& to, Point p0, Point p1, double rx, double ry,
                          bool large, bool sweep) {
    double const dx = (p0.x - p1.x) / 2, dy = (p0.y - p1.y) / 2;
    double const lambda = dx * dx / (rx * rx) + dy * dy / (ry * ry);
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    double const num = rx * rx * ry * ry - rx * rx * dy * dy - ry * ry * dx * dx;
    double const den = rx * rx * dy * dy + ry * ry * dx * dx;
    double k = std::sqrt(std::max(0.0, num / den));
    if (large == sweep) k = -k;
    double const cxp = k * rx * dy / ry, cyp = -k * ry * dx / rx;
    double const cx = cxp + (p0.x + p1.x) / 2, cy = cyp + (p0.y + p1.y) / 2;
    double const a0 = std::atan2((dy - cyp) / ry, (dx - cxp) / rx);
    double const a1 = std::atan2((-dy - cyp) / ry, (-dx - cxp) / rx);
    double delta = a1 - a0;
    double const tau = 2 * std::acos(-1.0);
    if (sweep && delta < 0) delta += tau;
    if (!sweep && delta > 0) delta -= tau;
    int const steps = 256;
    for (int i = 1; i <= steps; ++i) {
      double const a = a0 + delta * i / steps;
      to.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
  }

  std::string_view m_data;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

struct GlyphCase {
  char const* name;
  std::string_view path;
  double width;
  double height;
  double expected_width;
  double expected_height;
  std::size_t contours;
};

std::vector<GlyphCase> glyphs() {
  using namespace tw::widget;
  return {
      {"close", close_glyph::kPath, close_glyph::kWidth, close_glyph::kHeight, 74.36, 72.19, 1},
      {"refresh", refresh_glyph::kPath, refresh_glyph::kWidth, refresh_glyph::kHeight, 70.92, 74.71,
       2},
      {"config", config_glyph::kPath, config_glyph::kWidth, config_glyph::kHeight, 95.87, 86.26, 3},
      {"about", about_glyph::kPath, about_glyph::kWidth, about_glyph::kHeight, 90.62, 87.93, 4},
  };
}

// Twice the signed area of a closed contour (shoelace formula).
double twice_area(std::vector<Point> const& c) {
  double sum = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    Point const a = c[i], b = c[(i + 1) % c.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

TEST(StripGlyphs, EachOutlineParsesAndFillsExactlyItsBox) {
  for (auto const& g : glyphs()) {
    SCOPED_TRACE(g.name);
    EXPECT_DOUBLE_EQ(g.width, g.expected_width);
    EXPECT_DOUBLE_EQ(g.height, g.expected_height);

    Outline const outline = PathReader(g.path).read();
    ASSERT_TRUE(outline.ok) << outline.error;
    EXPECT_EQ(outline.contours.size(), g.contours);

    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto const& contour : outline.contours) {
      EXPECT_GE(contour.size(), 3u);
      EXPECT_GT(std::abs(twice_area(contour)), 1.0) << "a contour with no area";
      for (Point const p : contour) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
    }
    // The widget fits the declared box into the button, so the outline
    // must touch all four of its edges and never leave it.
    double const tolerance = 0.02;
    EXPECT_NEAR(x0, 0, tolerance);
    EXPECT_NEAR(y0, 0, tolerance);
    EXPECT_NEAR(x1, g.width, tolerance);
    EXPECT_NEAR(y1, g.height, tolerance);
  }
}

// The drawing engine's own reader must take every command of every glyph: it
// stops at the first one it cannot read, which would silently drop parts.
TEST(StripGlyphs, TheDrawingEngineReadsEveryContour) {
  using Verb = tw::raster::Path::Verb;
  for (auto const& g : glyphs()) {
    SCOPED_TRACE(g.name);
    auto const path = tw::raster::Path::fromSvg(g.path);
    ASSERT_FALSE(path.empty());
    auto const& verbs = path.verbs();
    EXPECT_EQ(static_cast<std::size_t>(std::count(verbs.begin(), verbs.end(), Verb::Close)),
              g.contours);
    EXPECT_EQ(static_cast<std::size_t>(std::count(verbs.begin(), verbs.end(), Verb::Move)),
              g.contours);
    EXPECT_EQ(verbs.back(), Verb::Close);
    auto const box = path.bounds();
    // The bounds include the control points of the curves that stand for
    // the arcs; those of a 90 degree piece lie up to 8% of its radius
    // outside the outline, so the box is contained and exceeded only a little.
    double const slack = 2.0;
    EXPECT_LE(box.x, 0.01);
    EXPECT_LE(box.y, 0.01);
    EXPECT_GE(box.right(), g.width - 0.01);
    EXPECT_GE(box.bottom(), g.height - 0.01);
    EXPECT_GE(box.x, -slack);
    EXPECT_GE(box.y, -slack);
    EXPECT_LE(box.right(), g.width + slack);
    EXPECT_LE(box.bottom(), g.height + slack);
  }
}

TEST(StripGlyphs, CloseIsTheFixedPolygon) {
  std::vector<Point> const expected{
      {74.36, 72.19}, {63.73, 72.19}, {37.18, 46.73}, {10.95, 72.19}, {0, 72.19},     {0, 61.88},
      {26.23, 36.09}, {0, 10.64},     {0, 0},         {10.95, 0},     {37.18, 25.46}, {63.73, 0},
      {74.36, 0},     {74.36, 10.64}, {48.13, 36.09}, {74.36, 61.55},
  };
  Outline const outline = PathReader(tw::widget::close_glyph::kPath).read();
  ASSERT_TRUE(outline.ok) << outline.error;
  ASSERT_EQ(outline.vertices.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(outline.vertices[i].x, expected[i].x);
    EXPECT_DOUBLE_EQ(outline.vertices[i].y, expected[i].y);
  }
}

// Under the even-odd rule a part drawn inside another one becomes a hole or an
// island. The information sign relies on that (dot and bar inside the ring's
// hole); the other glyphs' parts must lie side by side. Probe points prove both.
TEST(StripGlyphs, EvenOddFillCoversTheIntendedParts) {
  auto inside = [](std::vector<std::vector<Point>> const& contours, Point p) {
    int crossings = 0;
    for (auto const& c : contours) {
      for (std::size_t i = 0; i < c.size(); ++i) {
        Point const a = c[i], b = c[(i + 1) % c.size()];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
          ++crossings;
      }
    }
    return crossings % 2 == 1;
  };
  struct Probe {
    char const* what;
    std::string_view path;
    Point p;
    bool filled;
  };
  using namespace tw::widget;
  double const cx = about_glyph::kWidth / 2, cy = about_glyph::kHeight / 2;
  Probe const probes[]{
      {"about: the ring", about_glyph::kPath, {2, cy}, true},
      {"about: the ring's hole", about_glyph::kPath, {20, cy}, false},
      {"about: the dot", about_glyph::kPath, {cx, 24}, true},
      {"about: between dot and bar", about_glyph::kPath, {cx, 32}, false},
      {"about: the bar", about_glyph::kPath, {cx, 55}, true},
      {"close: the crossing", close_glyph::kPath, {37.18, 36.09}, true},
      {"close: between the arms", close_glyph::kPath, {37.18, 10}, false},
      {"refresh: the centre",
       refresh_glyph::kPath,
       {refresh_glyph::kWidth / 2, refresh_glyph::kHeight / 2},
       false},
      {"refresh: the left arc", refresh_glyph::kPath, {3, refresh_glyph::kHeight / 2}, true},
      {"refresh: the right arc",
       refresh_glyph::kPath,
       {refresh_glyph::kWidth - 3, refresh_glyph::kHeight / 2},
       true},
      {"config: the hammer's handle at the crossing", config_glyph::kPath, {49.39, 52.4}, true},
      {"config: the gap above the hammer", config_glyph::kPath, {56.17, 47.14}, false},
      {"config: the gap below the hammer", config_glyph::kPath, {42.6, 57.66}, false},
      {"config: the wrench's upper handle", config_glyph::kPath, {67.25, 38.56}, true},
      {"config: the wrench's lower handle", config_glyph::kPath, {27.05, 69.7}, true},
  };
  for (auto const& probe : probes) {
    SCOPED_TRACE(probe.what);
    Outline const outline = PathReader(probe.path).read();
    ASSERT_TRUE(outline.ok) << outline.error;
    EXPECT_EQ(inside(outline.contours, probe.p), probe.filled);
  }
}

}  // namespace
