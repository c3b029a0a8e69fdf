// The widget's own costs: composing its whole window (at 1, and at the
// screen scales 1.5 and 2), one frame of the strip's fade-in, and a redraw
// from the cache (fifteen reads and four pictures).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Installer.h"
#include "platform/headless/HeadlessUiHost.h"
#include "scene/Rectangle.h"
#include "widget/UnitMain.h"

namespace {

using namespace tw;

// The widget on the in-memory desktop, drawn from the installed templates.
struct Widget {
  explicit Widget(float scale = 1) {
    host.setScale(scale);
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) root = pattern;
    core::installDataFiles(root + "/");
    form = std::make_unique<widget::TFormMain>(host, nullptr, widget::WidgetSettings{root + "/"},
                                               platform::Point{100, 100});
    form->loadIconMap();
    form->updateInfo();
    form->show();
  }
  ~Widget() {
    form.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
  platform::headless::HeadlessUiHost host;
  std::unique_ptr<widget::TFormMain> form;
};

void BM_ComposeWidget(benchmark::State& state) {
  Widget w;
  platform::Bitmap target(widget::kFormWidth, widget::kFormHeight);
  for (auto _ : state) {
    w.form->vxScene1().composeInto(target);
    benchmark::DoNotOptimize(target.pixels.data());
  }
}
BENCHMARK(BM_ComposeWidget)->Unit(benchmark::kMicrosecond);

// The argument is the scale in per cent.
void BM_ComposeWidgetAtScale(benchmark::State& state) {
  Widget w(static_cast<float>(state.range(0)) / 100);
  platform::Bitmap target;
  for (auto _ : state) {
    w.form->vxScene1().composeInto(target);
    benchmark::DoNotOptimize(target.pixels.data());
  }
}
BENCHMARK(BM_ComposeWidgetAtScale)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_ComposeWidgetWithStripFading(benchmark::State& state) {
  Widget w;
  w.form->elements().Tiptools->setVisible(true);
  platform::Bitmap target(widget::kFormWidth, widget::kFormHeight);
  float opacity = 0.1f;
  for (auto _ : state) {
    w.form->elements().Tiptools->setOpacity(opacity);
    opacity = opacity > 0.9f ? 0.1f : opacity + 0.03f;
    w.form->vxScene1().composeInto(target);
    benchmark::DoNotOptimize(target.pixels.data());
  }
}
BENCHMARK(BM_ComposeWidgetWithStripFading)->Unit(benchmark::kMicrosecond);

void BM_UpdateInfo(benchmark::State& state) {
  Widget w;
  for (auto _ : state) w.form->updateInfo();
}
BENCHMARK(BM_UpdateInfo)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
