#include "app/linux/Boxes.h"

#include <algorithm>
#include <cmath>

#include "platform/Gbk.h"
#include "scene/Background.h"
#include "scene/Button.h"
#include "scene/HudWindow.h"
#include "scene/Scene.h"
#include "scene/Text.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"
#include "scene/raster/Paint.h"
#include "widget/ScreenPlacement.h"

namespace tw::app {

namespace {

constexpr int kBoxWidth = 360;
constexpr int kTextWidth = kBoxWidth - 2 * 30;

std::string gbk(const std::u32string& text) { return platform::unicodeToGbk(text); }

raster::TextStyle boxTextStyle() {
  raster::TextStyle s = scene::theme::controlText(true);
  s.wrap = true;
  s.v = raster::VAlign::Top;
  return s;
}

// The scene keys: Enter, Escape and Space close the box whatever has the focus.
class BoxScene : public scene::Element {
 public:
  explicit BoxScene(std::function<void()> close)
      : Element(scene::ElementKind::Background, "Box"), close_(std::move(close)) {}
  bool focusable() const override { return true; }
  bool keyDown(platform::KeyEvent key) override {
    if (key.key == platform::Key::Enter || key.key == platform::Key::Escape ||
        key.key == platform::Key::Space) {
      close_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> close_;
};

// Either Linux host: `scale` is the one its new windows start at.
void runBox(platform::UiHost& host, float scale, const std::u32string& text,
            const std::u32string& caption, platform::HostWindow* owner) {
  // The text's height decides the box's.
  platform::Bitmap probe(1, 1);
  raster::Canvas measure(probe, scene::sharedTextEngine(), 1);
  const auto extent =
      measure.measureText(text, boxTextStyle().font, static_cast<float>(kTextWidth));
  const int textHeight = std::clamp(static_cast<int>(std::ceil(extent.y)) + 4, 18, 400);
  const platform::Size size{kBoxWidth, 12 + 21 + 22 + textHeight + 16 + 24 + 18 + 12};

  platform::WindowOptions options;
  options.caption = caption;
  options.size = size;
  options.owner = owner;
  const auto areas = host.workAreas();
  const platform::Size device = platform::deviceSize(size, scale);
  if (owner) {
    const auto at = owner->position();
    const auto o = owner->size();
    options.position = {at.x + (o.width - device.width) / 2, at.y + (o.height - device.height) / 2};
    if (auto area = widget::nearestWorkArea(at, o, areas))
      options.position = widget::placeInside(options.position, device, *area);
  } else if (!areas.empty()) {
    const auto& a = areas.front();
    options.position = {a.left + (a.width() - device.width) / 2,
                        a.top + (a.height() - device.height) / 2};
  }

  bool closed = false;
  scene::Scene box(host, options);
  box.onClose = [&] { closed = true; };
  auto& ground = box.add<BoxScene>([&] { closed = true; });
  ground.setBounds(0, 0, static_cast<float>(size.width), static_cast<float>(size.height));
  auto& frame = ground.add<scene::HudWindow>("Frame");
  frame.setBounds(0, 0, static_cast<float>(size.width), static_cast<float>(size.height));
  frame.setTitle(gbk(caption));
  frame.onClose = [&] { closed = true; };
  auto& label = frame.add<scene::Text>("Message");
  label.setStyle(boxTextStyle());
  label.setText(gbk(text));
  label.setBounds(30, 12 + 21 + 22, static_cast<float>(kTextWidth), static_cast<float>(textHeight));
  auto& ok = frame.add<scene::Button>("OK");
  ok.setText(gbk(U"确定"));
  ok.setBounds(static_cast<float>((size.width - 78) / 2),
               static_cast<float>(size.height - 12 - 18 - 24), 78, 24);
  ok.onClick = [&] { closed = true; };

  if (owner) owner->setEnabled(false);
  box.show();
  box.setFocus(&ground);
  box.render();
  host.runModalLoop([&] { return closed; });
  if (owner) owner->setEnabled(true);
  box.window().hide();
}

platform::Bitmap paintTooltip(const std::u32string& text, float scale) {
  raster::Font font = scene::theme::controlText(true).font;
  platform::Bitmap probe(1, 1);
  raster::Canvas measure(probe, scene::sharedTextEngine(), scale);
  const auto extent = measure.measureText(text, font);
  const float w = std::ceil(extent.x) + 12, h = std::ceil(extent.y) + 8;
  platform::Bitmap image(platform::deviceLength(static_cast<int>(w), scale),
                         platform::deviceLength(static_cast<int>(h), scale));
  raster::Canvas canvas(image, scene::sharedTextEngine(), scale);
  canvas.fillRect({0, 0, w, h}, raster::CornerRadii{3, 3, 3, 3},
                  raster::Paint::solid(raster::Color::argb(0xF0202020)));
  canvas.strokeRectInside({0, 0, w, h}, raster::CornerRadii{3, 3, 3, 3}, 1,
                          raster::Paint::solid(scene::theme::kFrame));
  raster::TextStyle style = scene::theme::controlText(true, raster::HAlign::Center);
  canvas.drawText(text, {0, 0, w, h}, style);
  return image;
}

}  // namespace

void installBoxes(platform::x11::X11UiHost& host) {
  host.setMessageBoxRunner(
      [&host](const std::u32string& text, const std::u32string& caption, platform::BoxIcon,
              platform::HostWindow* owner) { runBox(host, host.scale(), text, caption, owner); });
  host.setTooltipPainter(&paintTooltip);
}

void installBoxes(platform::wayland::WaylandUiHost& host) {
  host.setMessageBoxRunner(
      [&host](const std::u32string& text, const std::u32string& caption, platform::BoxIcon,
              platform::HostWindow* owner) { runBox(host, host.scale(), text, caption, owner); });
  host.setTooltipPainter(&paintTooltip);
}

}  // namespace tw::app
