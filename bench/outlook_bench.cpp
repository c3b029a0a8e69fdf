// One frame of the 24-hour outlook (a rainy day with minute data, 584 x 294
// units) drawn by our engine (the flyout's own element) and the same plot by
// cairo, at scales 1 and 2. Prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "scene/Scene.h"
#include "scene/raster/Canvas.h"
#include "scene/raster/Snapshot.h"
#include "widget/MonotoneCurve.h"
#include "widget/OutlookPlot.h"
#include "widget/PrecipitationLine.h"

namespace {

using namespace tw;
using namespace tw::raster;

// A fixed time in seconds, so that each run plots the same data. Hour i of the forecast lies at
// kClock + 3600 * i.
constexpr std::int64_t kClock = 1797400800;

// A disc with a ring, like the weather pictures in size and alpha.
Image picture(int k) {
  // The zero fill leaves the pixels outside radius 60 transparent. The ring's alpha runs from 120
  // to 219, so drawing it needs real blending, and k shifts only the disc's green (180 to 243 for
  // k = 0 to 7).
  std::vector<uint8_t> rgba(128 * 128 * 4, 0);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const float d = std::hypot(x - 63.5f, y - 63.5f);
      uint8_t* p = &rgba[(y * 128 + x) * 4];
      if (d < 40)
        p[0] = 250, p[1] = static_cast<uint8_t>(180 + k * 9), p[2] = 40, p[3] = 255;
      else if (d < 60)
        p[0] = 200, p[1] = 210, p[2] = 230, p[3] = static_cast<uint8_t>(120 + (x * 3 + y) % 100);
    }
  return Image::fromRgba(128, 128, rgba.data());
}

// The input shared by both plots. CairoPlot::draw has scales and captions written for these
// numbers (4 to 9 degrees, first rain after 25 minutes), so a change here has to be carried over
// there.
widget::OutlookData rainyDay() {
  widget::OutlookData d;
  d.now = kClock;
  const int temps[24] = {9, 9, 9, 9, 9, 8, 8, 7, 6, 6, 5, 5, 4, 4, 4, 4, 4, 4, 5, 5, 6, 7, 8, 8};
  const int pops[24] = {40, 70, 80, 80, 75, 70, 85, 90, 70, 60, 55, 30,
                        25, 20, 15, 10, 10, 5,  5,  0,  0,  0,  0,  0};
  const float mm[24] = {0, 0.4f, 0.8f, 1.1f, 0.9f, 0.6f, 3.2f, 4.1f, 1.2f, 0.5f, 0.2f, 0,
                        0, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  for (int i = 0; i < 24; ++i) {
    weather::HourForecast h;
    h.time = kClock + 3600 * i;
    h.temperature = temps[i];
    h.weather = platform::unicodeToGbk(i > 0 && i < 11 ? U"小雨" : U"阴");
    h.pop = pops[i];
    h.mm = mm[i];
    d.hours.push_back(h);
  }
  weather::MinutePrecipitation m;
  m.start = kClock - 300;
  // The first six entries are dry. At five minutes an entry, which the factor 12 in the cairo bars
  // implies, entry 6 starts at -300 + 6 * 300 = 1500 s, the 25 minutes of the cairo caption.
  for (int i = 0; i < 24; ++i) {
    m.mm.push_back(i < 6 ? 0.0f : 0.05f + 0.01f * static_cast<float>(i % 7));
    m.snow.push_back(false);
  }
  d.minutes = m;
  // One picture for every third hour: 24 / 3 = 8, indexed as i / 3 in CairoPlot::draw.
  for (int k = 0; k < 8; ++k) d.pictures.push_back(picture(k));
  return d;
}

// --- ours: the flyout's element painted as the scene paints it -------------

struct Ours {
  explicit Ours(float scale)
      : plot(rainyDay()),
        size(widget::outlookSize(plot.data())),
        bmp(platform::deviceLength(size.width, scale), platform::deviceLength(size.height, scale)),
        canvas(bmp, text, scale) {
    plot.setBounds(0, 0, static_cast<float>(size.width), static_cast<float>(size.height));
  }
  // Clearing counts as part of the frame, as it does in CairoPlot::draw, so the two timings cover
  // the same steps.
  void draw() {
    canvas.clear();
    plot.paint(canvas);
  }
  // Declaration order is construction order and matters here: size is computed from plot's data,
  // bmp from size, and canvas is built on bmp and text.
  TextEngine text;
  widget::OutlookPlot plot;
  platform::Size size;
  platform::Bitmap bmp;
  Canvas canvas;
};

// --- cairo: the same plot ----------------------------------------------------

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Cairo takes channels from 0 to 1, so 0xC1 becomes 193 / 255, about 0.757.
void source(cairo_t* cr, uint32_t argb) {
  const Color c = Color::argb(argb);
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// cy is the middle of the line, while cairo places text by its baseline, so the baseline is set
// 0.35 of the font size lower: size 14 at cy 17 gives 21.9. cx is the left edge, or the middle
// when centre is set.
void text(cairo_t* cr, const std::string& utf8, double cx, double cy, double size, bool centre) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, utf8.c_str(), &ext);
  cairo_move_to(cr, centre ? cx - ext.x_advance / 2 : cx, cy + size * 0.35);
  cairo_show_text(cr, utf8.c_str());
}

// Does the slow preparation (data, picture surfaces, gradient) once in the constructor, so that
// draw() times painting alone. It owns the cairo objects and releases them in the destructor, so
// use it in place and do not copy it.
struct CairoPlot {
  explicit CairoPlot(float s) : scale(s), data(rainyDay()), size(widget::outlookSize(data)) {
    target =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, platform::deviceLength(size.width, scale),
                                   platform::deviceLength(size.height, scale));
    for (const Image& img : data.pictures) {
      cairo_surface_t* p = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
      cairo_surface_flush(p);
      auto* bytes = cairo_image_surface_get_data(p);
      const int stride = cairo_image_surface_get_stride(p);
      // Copied row by row because cairo chooses the stride. The bytes go over unconverted, which
      // relies on Image holding its pixels in cairo's ARGB32 layout. Cairo requires the flush
      // before direct access and mark_dirty after it.
      for (int y = 0; y < 128; ++y)
        std::memcpy(bytes + y * stride, &img.pixels()[static_cast<size_t>(y) * 128], 128 * 4);
      cairo_surface_mark_dirty(p);
      pictures.push_back(p);
    }
    // The gradient spans the height in units, not pixels, because draw() sets the scale before
    // using it.
    panel = cairo_pattern_create_linear(0, 0, 0, size.height);
    cairo_pattern_add_color_stop_rgba(panel, 0, 0x70 / 255.0, 0x70 / 255.0, 0x70 / 255.0, 0.94);
    cairo_pattern_add_color_stop_rgba(panel, 0.08, 0x16 / 255.0, 0x16 / 255.0, 0x16 / 255.0, 0.94);
    cairo_pattern_add_color_stop_rgba(panel, 0.9, 0x1F / 255.0, 0x1F / 255.0, 0x1F / 255.0, 0.94);
    cairo_pattern_add_color_stop_rgba(panel, 1, 0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 0.94);
  }
  ~CairoPlot() {
    for (auto* p : pictures) cairo_surface_destroy(p);
    cairo_pattern_destroy(panel);
    cairo_surface_destroy(target);
  }

  void draw() {
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, scale, scale);
    // The panel is only 94 % opaque, so without this wipe the previous frame would show through
    // and build up over repeated draws.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const double w = size.width, h = size.height;
    rounded(cr, 0, 0, w, h, 10);
    cairo_set_source(cr, panel);
    cairo_fill(cr);
    // A stroke lies half on each side of its path: inset by 1 and 2 wide, it covers the outermost
    // 2 units. Radius 9 is the panel's 10 less the inset, which keeps the corners concentric.
    rounded(cr, 1, 1, w - 2, h - 2, 9);
    cairo_set_line_width(cr, 2);
    source(cr, 0xFAC1C1C1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_BOLD);
    source(cr, 0xFFFAFAFA);
    text(cr, "未来24小时", 16, 17, 14, false);
    source(cr, 0xFFB8B8B8);
    text(cr, "最高9℃ 14时  最低4℃ 3时", w - 200, 17, 12, false);
    const auto& hours = data.hours;
    const int n = static_cast<int>(hours.size());
    // Columns are 23 units wide after a margin of 16: hour 0 is centred at 27.5 and hour 23 at
    // 556.5.
    auto column = [](int i) { return 16 + 23 * (i + 0.5); };
    // Maps the data's range of 4 to 9 degrees onto 62 units, with y growing downwards: 4 gives 136
    // and 9 gives 74.
    auto yOf = [](int t) { return 136 - (t - 4.0) / 5.0 * 62; };
    std::vector<PointF> points;
    for (int i = 0; i < n; ++i)
      points.push_back(
          {static_cast<float>(column(i)), static_cast<float>(yOf(hours[i].temperature))});
    // The curve comes from the widget's own code, so cairo strokes the same geometry and the
    // comparison is one of rasterising.
    const Path curve = widget::monotonePath(points);
    // The same Bézier segments, stroked by cairo.
    const auto& pts = curve.points();
    cairo_move_to(cr, pts[0].x, pts[0].y);
    // After the start point the points come in threes, two controls and an end, and the bound
    // stops before an incomplete group.
    for (size_t k = 1; k + 2 < pts.size(); k += 3)
      cairo_curve_to(cr, pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y, pts[k + 2].x,
                     pts[k + 2].y);
    source(cr, 0xFFEDBA36);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    for (int i = 0; i < n; ++i) {
      const bool labelled = i % 3 == 0;
      source(cr, 0xFFEDBA36);
      cairo_arc(cr, points[i].x, points[i].y, labelled ? 2.6 : 1.6, 0, 2 * M_PI);
      cairo_fill(cr);
      if (!labelled) continue;
      source(cr, 0xFFFAFAFA);
      text(cr, std::to_string(hours[i].temperature) + "°", points[i].x, points[i].y - 12, 11, true);
    }
    for (int i = 0; i < n; i += 3) {
      // Shrinks the 128-pixel picture to 24 units, and the shift by 12 centres it on its column.
      // The save and restore pair keeps this transform away from the label below.
      const double s = 24.0 / 128;
      cairo_save(cr);
      cairo_translate(cr, column(i) - 12, 30);
      cairo_scale(cr, s, s);
      cairo_set_source_surface(cr, pictures[static_cast<size_t>(i / 3)], 0, 0);
      // The filter belongs to the current source pattern, so it has to be set after the source
      // surface.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
      source(cr, 0xFFB8B8B8);
      char label[16];
      // The first column's hour, 14, is written in here and not derived from the data; the
      // remainder wraps past midnight, so i = 12 gives 26 % 24 = 2.
      std::snprintf(label, sizeof label, "%d时", static_cast<int>((14 + i) % 24));
      text(cr, label, column(i), 219, 11, true);
    }
    source(cr, 0x55FFFFFF);
    cairo_rectangle(cr, 16, 196, 23 * n, 1);
    cairo_fill(cr);
    for (int i = 0; i < n; ++i) {
      const auto& hr = hours[i];
      const double x = column(i);
      // A probability of 100 is 30 units high, so 40 gives 12. Zero draws neither bar nor number.
      // pop and mm are dereferenced unchecked, as rainyDay() fills both for each hour.
      const double bar = 30.0 * *hr.pop / 100;
      if (bar > 0) {
        source(cr, 0xFF4A9BE8);
        cairo_rectangle(cr, x - 6, 196 - bar, 12, bar);
        cairo_fill(cr);
        source(cr, 0xFFFAFAFA);
        text(cr, std::to_string(*hr.pop), x, 196 - bar - 6, 9, true);
      }
      // Smaller amounts would print as 0.0.
      if (*hr.mm >= 0.05f) {
        char amount[16];
        std::snprintf(amount, sizeof amount, "%.1f", static_cast<double>(*hr.mm));
        source(cr, 0xFF4A9BE8);
        text(cr, amount, x, 203, 9, true);
      }
    }
    source(cr, 0xFFFAFAFA);
    text(cr, "未来两小时降水", 16, 243, 11, false);
    text(cr, "25分钟后有小雨", w - 110, 243, 11, false);
    const auto& m = *data.minutes;
    // 552 units over 24 entries make each slot 23 wide; the bars are drawn 1 narrower to leave a
    // gap.
    const double left = 16, right = w - 16, bw = (right - left) / m.mm.size();
    for (size_t i = 0; i < m.mm.size(); ++i) {
      if (m.mm[i] < 0.01f) continue;
      // Times 12 turns a five-minute amount into an hourly rate, and a rate of 8 or more fills the
      // 22 units. 0.11 gives 1.32 / 8 * 22 = 3.63; 0.05 gives 1.65 and is raised to the minimum of
      // 2.
      const double bh = std::max(2.0, std::min(1.0, m.mm[i] * 12 / 8.0) * 22);
      source(cr, 0xFF4A9BE8);
      cairo_rectangle(cr, left + bw * i + 0.5, 278 - bh, bw - 1, bh);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    // Completes any pending drawing, so the timed frame includes all of its work.
    cairo_surface_flush(target);
  }

  float scale;
  widget::OutlookData data;
  platform::Size size;
  cairo_surface_t* target = nullptr;
  std::vector<cairo_surface_t*> pictures;
  cairo_pattern_t* panel = nullptr;
};

// The argument is the scale. It also ends up in the benchmark's name ("/1", "/2"), by which main()
// finds the result, so renaming this function or its cairo twin means changing the strings there.
void BM_OutlookFrame_Ours(benchmark::State& state) {
  Ours ours(static_cast<float>(state.range(0)));
  ours.draw();  // warm the glyph cache, as an open flyout has
  for (auto _ : state) {
    ours.draw();
    benchmark::DoNotOptimize(ours.bmp.pixels.data());
  }
}
BENCHMARK(BM_OutlookFrame_Ours)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_OutlookFrame_Cairo(benchmark::State& state) {
  CairoPlot plot(static_cast<float>(state.range(0)));
  // One untimed frame first, to match the warm-up on our side.
  plot.draw();
  for (auto _ : state) {
    plot.draw();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(plot.target));
  }
}
BENCHMARK(BM_OutlookFrame_Cairo)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The cost of opening: the data gathered, the window's plot built and drawn once.
void BM_OutlookFirstFrame_Ours(benchmark::State& state) {
  // Each pass also times making the test data with its eight pictures, and destroying everything
  // at the end.
  for (auto _ : state) {
    Ours ours(1);
    ours.draw();
    benchmark::DoNotOptimize(ours.bmp.pixels.data());
  }
}
BENCHMARK(BM_OutlookFirstFrame_Ours)->Unit(benchmark::kMicrosecond);

// Prints the usual console table and also keeps each CPU time per iteration, in the benchmark's
// own unit (microseconds here), for main(). Aggregate rows are skipped, and with repetitions the
// last run replaces the earlier ones.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // When the variable names a folder, both plots are written there at scale 1, to check by eye
  // that they show the same picture.
  if (const char* folder = std::getenv("TW_BENCH_SNAPSHOT")) {
    Ours ours(1);
    ours.draw();
    writePng(ours.bmp, std::string(folder) + "/outlook_ours.png");
    CairoPlot plot(1);
    plot.draw();
    cairo_surface_write_to_png(plot.target, (std::string(folder) + "/outlook_cairo.png").c_str());
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* arg : {"1", "2"}) {
    const auto ours = reporter.cpu.find(std::string("BM_OutlookFrame_Ours/") + arg);
    const auto cairo = reporter.cpu.find(std::string("BM_OutlookFrame_Cairo/") + arg);
    // A benchmark left out by a filter has no entry, and its ratio line is then omitted. A ratio
    // below 1 means our engine is faster: 50 us against 100 us prints 0.50.
    if (ours != reporter.cpu.end() && cairo != reporter.cpu.end() && cairo->second > 0)
      std::printf("outlook frame at scale %s (CPU time): ours %.1f us, cairo %.1f us, ratio %.2f\n",
                  arg, ours->second, cairo->second, ours->second / cairo->second);
  }
  return 0;
}
