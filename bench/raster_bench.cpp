// One frame of a widget-like scene at 291 × 312, composed by our drawing
// engine and by cairo, side by side. Prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scene/raster/Canvas.h"
#include "scene/raster/Snapshot.h"

namespace {

using namespace tw::raster;

constexpr int kWidth = 291, kHeight = 312;

struct Label {
  const char* utf8;
  std::u32string text;
  RectF box;
  float size;
  HAlign h;
  uint32_t color;
};

const std::vector<Label>& labels() {
  static const std::vector<Label> l = {
      {"2010年8月2日 星期一",
       U"2010年8月2日 星期一",
       {130, 43, 124, 18},
       12,
       HAlign::Left,
       0xFFFCFCFC},
      {"北京", U"北京", {129, 61, 126, 25}, 18, HAlign::Left, 0xFFFAFAFA},
      {"23℃~31℃", U"23℃~31℃", {129, 86, 126, 26}, 20, HAlign::Left, 0xFFEDBA36},
      {"小雨转中雨", U"小雨转中雨", {129, 110, 136, 20}, 13, HAlign::Left, 0xFFFAFAFA},
      {"8月3日", U"8月3日", {63, 174, 64, 20}, 11, HAlign::Center, 0xFFEDBA36},
      {"8月4日", U"8月4日", {126, 174, 64, 20}, 11, HAlign::Center, 0xFFEDBA36},
      {"8月5日", U"8月5日", {189, 174, 64, 20}, 11, HAlign::Center, 0xFFEDBA36},
      {"22℃~30℃", U"22℃~30℃", {63, 246, 64, 20}, 11, HAlign::Center, 0xFFEDBA36},
      {"21℃~29℃", U"21℃~29℃", {126, 246, 64, 20}, 11, HAlign::Center, 0xFFEDBA36},
      {"20℃~28℃", U"20℃~28℃", {189, 246, 64, 20}, 11, HAlign::Center, 0xFFEDBA36},
      {"晴", U"晴", {63, 266, 64, 20}, 11, HAlign::Center, 0xFFFAFAFA},
      {"多云", U"多云", {126, 266, 64, 20}, 11, HAlign::Center, 0xFFFAFAFA},
      {"雷阵雨", U"雷阵雨", {189, 266, 64, 20}, 11, HAlign::Center, 0xFFFAFAFA},
      {"东北风3-4级", U"东北风3-4级", {74, 150, 120, 16}, 11, HAlign::Left, 0xFFFAFAFA},
      {"湿度 65%", U"湿度 65%", {190, 150, 60, 16}, 11, HAlign::Left, 0xFFFAFAFA},
  };
  return l;
}

struct Picture {
  RectF box;
};
const Picture kPictures[] = {
    {{1, 2, 128, 128}}, {{70, 194, 50, 50}}, {{133, 194, 50, 50}}, {{196, 194, 50, 50}}};

std::vector<GradientStop> panelStops() {
  return {{0, Color::argb(0xEE989898)},
          {0.1069f, Color::argb(0xE6161616)},
          {0.8690f, Color::argb(0xE61F1F1F)},
          {1, Color::argb(0xE6333333)}};
}
std::vector<GradientStop> bandStops() {
  return {{0, Color::argb(0xFFC5C5C5)},
          {0.4483f, Color::argb(0xFFA09F9F)},
          {0.7966f, Color::argb(0xFF7F7F7F)},
          {1, Color::argb(0xFF8C8C8C)}};
}

// Test pictures made in code: a disc with a ring, different per slot.
std::vector<Image> makePictures() {
  std::vector<Image> out;
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> rgba(128 * 128 * 4, 0);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        const float d = std::hypot(x - 63.5f, y - 63.5f);
        uint8_t* p = &rgba[(y * 128 + x) * 4];
        if (d < 40)
          p[0] = 250, p[1] = static_cast<uint8_t>(180 + k * 15), p[2] = 40, p[3] = 255;
        else if (d < 60)
          p[0] = 200, p[1] = 210, p[2] = 230, p[3] = static_cast<uint8_t>(120 + (x * 3 + y) % 100);
      }
    out.push_back(Image::fromRgba(128, 128, rgba.data()));
  }
  return out;
}

void drawOurs(Canvas& c, const std::vector<Image>& pictures) {
  c.clear();
  c.fillRect({60, 39, 196, 258}, CornerRadii::all(10), Paint::linear(panelStops(), true));
  c.strokeRectInside({60, 39, 196, 258}, CornerRadii::all(10), 2,
                     Paint::solid(Color::argb(0xFAC1C1C1)));
  c.fillRect({60, 137, 196, 34}, Paint::linear(bandStops(), true));
  for (int i = 0; i < 4; ++i) c.drawImage(pictures[i], kPictures[i].box);
  for (const Label& l : labels()) {
    c.drawText(l.text, l.box,
               {{"WenQuanYi Micro Hei", l.size, true}, Color::argb(l.color), l.h, VAlign::Center});
  }
  c.fillRect({264, 57, 24, 96}, CornerRadii::all(2), Paint::solid(Color::argb(0xC80E1621)));
}

// --- cairo ------------------------------------------------------------------

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

cairo_pattern_t* cairoGradient(const std::vector<GradientStop>& stops, double y0, double y1) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  for (const auto& s : stops)
    cairo_pattern_add_color_stop_rgba(p, s.offset, s.color.r / 255.0, s.color.g / 255.0,
                                      s.color.b / 255.0, s.color.a / 255.0);
  return p;
}

struct CairoScene {
  cairo_surface_t* target = nullptr;
  std::vector<cairo_surface_t*> pictures;
  cairo_pattern_t* panel = nullptr;
  cairo_pattern_t* band = nullptr;

  explicit CairoScene(const std::vector<Image>& images) {
    target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    for (const Image& img : images) {
      // Same premultiplied 32-bit layout as ours.
      cairo_surface_t* s =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width(), img.height());
      cairo_surface_flush(s);
      auto* data = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (int y = 0; y < img.height(); ++y)
        std::memcpy(data + y * stride, &img.pixels()[y * img.width()], img.width() * 4);
      cairo_surface_mark_dirty(s);
      pictures.push_back(s);
    }
    panel = cairoGradient(panelStops(), 39, 39 + 258);
    band = cairoGradient(bandStops(), 137, 137 + 34);
  }
  ~CairoScene() {
    for (auto* s : pictures) cairo_surface_destroy(s);
    cairo_pattern_destroy(panel);
    cairo_pattern_destroy(band);
    cairo_surface_destroy(target);
  }

  void draw() {
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    rounded(cr, 60, 39, 196, 258, 10);
    cairo_set_source(cr, panel);
    cairo_fill(cr);
    rounded(cr, 61, 40, 194, 256, 9);  // the border's centre line, 1 px inside
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 0xC1 / 255.0, 0xC1 / 255.0, 0xC1 / 255.0, 0xFA / 255.0);
    cairo_stroke(cr);
    cairo_rectangle(cr, 60, 137, 196, 34);
    cairo_set_source(cr, band);
    cairo_fill(cr);
    for (int i = 0; i < 4; ++i) {
      const RectF b = kPictures[i].box;
      const double s = std::min(b.w / 128.0, b.h / 128.0);
      cairo_save(cr);
      cairo_translate(cr, b.x + (b.w - 128 * s) / 2, b.y + (b.h - 128 * s) / 2);
      cairo_scale(cr, s, s);
      cairo_set_source_surface(cr, pictures[i], 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_BOLD);
    for (const Label& l : labels()) {
      cairo_set_font_size(cr, l.size);
      cairo_text_extents_t ext;
      cairo_text_extents(cr, l.utf8, &ext);
      double x = l.box.x;
      if (l.h == HAlign::Center) x += (l.box.w - ext.x_advance) / 2;
      cairo_move_to(cr, x, l.box.y + l.box.h / 2 + l.size * 0.35);
      const Color c = Color::argb(l.color);
      cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
      cairo_show_text(cr, l.utf8);
    }
    rounded(cr, 264, 57, 24, 96, 2);
    cairo_set_source_rgba(cr, 0x0E / 255.0, 0x16 / 255.0, 0x21 / 255.0, 0xC8 / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
};

void BM_WidgetFrame_Ours(benchmark::State& state) {
  TextEngine text;
  tw::platform::Bitmap bmp(kWidth, kHeight);
  Canvas canvas(bmp, text);
  const auto pictures = makePictures();
  drawOurs(canvas, pictures);  // warm the glyph cache, as a running widget has
  for (auto _ : state) {
    drawOurs(canvas, pictures);
    benchmark::DoNotOptimize(bmp.pixels.data());
  }
}
BENCHMARK(BM_WidgetFrame_Ours)->Unit(benchmark::kMicrosecond);

void BM_WidgetFrame_Cairo(benchmark::State& state) {
  CairoScene scene(makePictures());
  scene.draw();
  for (auto _ : state) {
    scene.draw();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(scene.target));
  }
}
BENCHMARK(BM_WidgetFrame_Cairo)->Unit(benchmark::kMicrosecond);

// Keeps the mean time of each run so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
        real[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
  }
  // CPU time is the fair figure on a shared machine; wall time is printed beside it.
  std::map<std::string, double> cpu, real;
};

}  // namespace

// With TW_BENCH_SNAPSHOT=<folder>, both frames are also written as PNG, to
// check that the two renderers draw the same scene.
void writeSnapshots(const char* folder) {
  TextEngine text;
  tw::platform::Bitmap bmp(kWidth, kHeight);
  Canvas canvas(bmp, text);
  const auto pictures = makePictures();
  drawOurs(canvas, pictures);
  writePng(bmp, std::string(folder) + "/bench_ours.png");
  CairoScene scene(pictures);
  scene.draw();
  cairo_surface_write_to_png(scene.target, (std::string(folder) + "/bench_cairo.png").c_str());
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* folder = std::getenv("TW_BENCH_SNAPSHOT")) writeSnapshots(folder);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto* m : {&reporter.cpu, &reporter.real}) {
    const auto ours = m->find("BM_WidgetFrame_Ours");
    const auto cairo = m->find("BM_WidgetFrame_Cairo");
    if (ours != m->end() && cairo != m->end() && cairo->second > 0)
      std::printf(
          "widget frame 291x312 (%s time): ours %.1f us, cairo %.1f us, ratio ours/cairo %.2f\n",
          m == &reporter.cpu ? "CPU" : "wall", ours->second, cairo->second,
          ours->second / cairo->second);
  }
  return 0;
}
