#include "tools/snapshot/DialogSnapshot.h"

#include <stdexcept>
#include <vector>

#include "dialogs/FormAbout.h"
#include "dialogs/FormConfig.h"
#include "scene/DropDownList.h"
#include "scene/Scene.h"
#include "scene/raster/Stack.h"

namespace tw::snapshot {

namespace {

using platform::headless::HeadlessUiHost;
using platform::headless::HeadlessWindow;

// The windows' images stacked bottom first on a transparent ground that just holds them.
platform::Bitmap screenOf(const std::vector<const HeadlessWindow*>& windows) {
  std::vector<raster::PlacedImage> placed;
  for (const auto* w : windows) placed.push_back({w->position(), &w->image()});
  return raster::stackImages(placed);
}

}  // namespace

std::optional<DialogShot> parseDialogShot(std::string_view name) {
  if (name == "config") return DialogShot::Config;
  if (name == "config-open") return DialogShot::ConfigOpen;
  if (name == "about") return DialogShot::About;
  return std::nullopt;
}

bool focusAsFromKeyboard(HeadlessUiHost& host, scene::Scene& scene, const std::string& focus,
                         bool accessKeys) {
  if (!focus.empty()) {
    scene::Element* e = scene.find(focus);
    if (!e) return false;
    scene.setFocusVisible(true);
    e->setFocus();
  }
  if (accessKeys) {
    platform::KeyEvent alt{platform::Key::Alt};
    alt.alt = true;
    host.key(alt);
  }
  host.pump();
  return true;
}

platform::Bitmap drawDialog(HeadlessUiHost& host, widget::TFormMain& form, DialogShot shot,
                            const std::string& focus, bool accessKeys) {
  if (shot == DialogShot::About) {
    dialogs::TfAbout about(form, nullptr);
    about.window().show();
    about.scene().render();
    host.pump();
    if (!focusAsFromKeyboard(host, about.scene(), focus, accessKeys))
      throw std::runtime_error("no such element: " + focus);
    return about.scene().image();
  }
  dialogs::TfConfig config(form);
  config.window().show();
  config.scene().render();
  host.pump();
  if (!focusAsFromKeyboard(host, config.scene(), focus, accessKeys))
    throw std::runtime_error("no such element: " + focus);
  auto& window = static_cast<HeadlessWindow&>(config.window());
  if (shot == DialogShot::Config) return config.scene().image();

  const scene::PointF box = config.StringComboBox1->scenePosition();
  const float scale = window.scale();
  const platform::Point at{platform::deviceLength(static_cast<int>(box.x) + 40, scale),
                           platform::deviceLength(static_cast<int>(box.y) + 10, scale)};
  host.movePointer(window, at);
  host.click(window, at);
  const HeadlessWindow* popup = nullptr;
  for (HeadlessWindow* w : host.windows())
    if (w->options().popup && w->visible()) popup = w;
  if (!popup) return config.scene().image();
  host.movePointer(*popup,
                   {platform::deviceLength(30, scale),
                    platform::deviceLength(1 + 2 * scene::DropDownList::kRowHeight + 5, scale)});
  host.pump();
  return screenOf({&window, popup});
}

}  // namespace tw::snapshot
