#include "tools/snapshot/DialogSnapshot.h"

#include <algorithm>
#include <vector>

#include "dialogs/FormAbout.h"
#include "dialogs/FormConfig.h"
#include "scene/DropDownList.h"
#include "scene/Scene.h"
#include "scene/raster/Blend.h"

namespace tw::snapshot {

namespace {

using platform::headless::HeadlessUiHost;
using platform::headless::HeadlessWindow;

// The windows' images stacked bottom first on a transparent ground that just holds them.
platform::Bitmap screenOf(const std::vector<const HeadlessWindow*>& windows) {
  int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  for (const auto* w : windows) {
    left = std::min(left, w->position().x);
    top = std::min(top, w->position().y);
    right = std::max(right, w->position().x + w->image().width);
    bottom = std::max(bottom, w->position().y + w->image().height);
  }
  platform::Bitmap screen(right - left, bottom - top);
  for (const auto* w : windows) {
    const platform::Bitmap& img = w->image();
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        raster::blend::over(screen.at(w->position().x - left + x, w->position().y - top + y), img.at(x, y));
  }
  return screen;
}

}  // namespace

std::optional<DialogShot> parseDialogShot(std::string_view name) {
  if (name == "config") return DialogShot::Config;
  if (name == "config-open") return DialogShot::ConfigOpen;
  if (name == "about") return DialogShot::About;
  return std::nullopt;
}

platform::Bitmap drawDialog(HeadlessUiHost& host, widget::TFormMain& form, DialogShot shot) {
  if (shot == DialogShot::About) {
    dialogs::TfAbout about(form, nullptr);
    about.window().show();
    about.scene().render();
    host.pump();
    return about.scene().image();
  }
  dialogs::TfConfig config(form, nullptr, {});
  config.window().show();
  config.scene().render();
  host.pump();
  auto& window = static_cast<HeadlessWindow&>(config.window());
  if (shot == DialogShot::Config) return config.scene().image();

  const scene::PointF box = config.StringComboBox1->scenePosition();
  const platform::Point at{static_cast<int>(box.x) + 40, static_cast<int>(box.y) + 10};
  host.movePointer(window, at);
  host.click(window, at);
  const HeadlessWindow* popup = nullptr;
  for (HeadlessWindow* w : host.windows())
    if (w->options().popup && w->visible()) popup = w;
  if (!popup) return config.scene().image();
  host.movePointer(*popup, {30, 1 + 2 * scene::DropDownList::kRowHeight + 5});
  host.pump();
  return screenOf({&window, popup});
}

}  // namespace tw::snapshot
