#include "app/PlaceholderForm.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <windows.h>

namespace tw::app {

namespace {

constexpr int kWidth = 291;
constexpr int kHeight = 312;
constexpr int kF8 = 119;  // 112 + the default hotKey 7

uint32_t premultiplied(uint32_t argb, double coverage) {
  double a = ((argb >> 24) & 0xFF) / 255.0 * std::clamp(coverage, 0.0, 1.0);
  auto channel = [&](int shift) { return static_cast<uint32_t>(std::lround(((argb >> shift) & 0xFF) * a)); };
  return (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// Source-over of a premultiplied colour.
void blend(uint32_t& dst, uint32_t src) {
  uint32_t inv = 255 - (src >> 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t s = (src >> shift) & 0xFF;
    uint32_t d = (dst >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, s + (d * inv + 127) / 255) << shift;
  }
  dst = out;
}

// Coverage of a rounded rectangle at a pixel centre, with one pixel of soft edge.
double roundedCoverage(double x, double y, double left, double top, double right, double bottom, double radius) {
  double cx = std::clamp(x, left + radius, right - radius);
  double cy = std::clamp(y, top + radius, bottom - radius);
  double distance = std::hypot(x - cx, y - cy) - radius;
  return std::clamp(0.5 - distance, 0.0, 1.0);
}

// The module file name in the ANSI code page, the form the Run key's readers take.
std::string modulePath() {
  char path[MAX_PATH * 2] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, n);
}

}  // namespace

PlaceholderForm::PlaceholderForm(platform::UiHost& host, platform::Desktop& desktop) : host_(host), desktop_(desktop) {
  platform::WindowOptions options;
  options.caption = U"FormMain";
  options.size = {kWidth, kHeight};
  options.position = {500, 300};
  window_ = host_.createWindow(options, *this);
  desktop_.hideFromTaskbar();
  desktop_.registerHotKey(*window_, kF8, [this] { desktop_.activateWindow(*window_); });
  desktop_.setRegValue(platform::RegistryRoot::LocalMachine, platform::kRunKeyPath, platform::kAutostartValueName,
                       platform::autostartCommand(modulePath()));
  trimTimer_ = host_.startTimer(3000, [this] { desktop_.trimWorkingSet(); });
  draw();
  window_->show();
}

PlaceholderForm::~PlaceholderForm() { host_.stopTimer(trimTimer_); }

void PlaceholderForm::draw() {
  platform::Bitmap image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double px = x + 0.5, py = y + 0.5;
      uint32_t& pixel = image.at(x, y);
      // The panel, its band and a sun that juts out over the corner, where the real widget has its picture.
      double panel = roundedCoverage(px, py, 60, 39, 256, 297, 10);
      if (panel > 0) {
        double inner = roundedCoverage(px, py, 62, 41, 254, 295, 8);
        blend(pixel, premultiplied(0xFAC1C1C1, panel));
        blend(pixel, premultiplied(0xFF000000, inner));
        blend(pixel, premultiplied(0xE61C1C1C, inner));
        if (y >= 137 && y < 171 && x >= 62 && x < 254) blend(pixel, premultiplied(0xFFA0A0A0, 1));
      }
      double sun = std::clamp(40.5 - std::hypot(px - 65, py - 66), 0.0, 1.0);
      blend(pixel, premultiplied(0xFFEDBA36, sun));
      if (hovered_ && x >= 264 && x < 288 && y >= 57 && y < 153)
        blend(pixel, premultiplied(0xC80E1621, 1));
    }
  }
  // Makes the right edge take the pointer, as the real widget's bridge to its tool strip does.
  for (int y = 52; y < 157; ++y)
    for (int x = 255; x < 287; ++x) blend(image.at(x, y), premultiplied(0xFFE0E0E0, 0.01));
  window_->present(image);
}

void PlaceholderForm::onPointerMove(platform::Point client) {
  if (!hovered_) {
    hovered_ = true;
    draw();
  }
  if (dragging_) {
    platform::Point at = window_->position();
    window_->move({at.x + client.x - grab_.x, at.y + client.y - grab_.y});
  }
}

void PlaceholderForm::onPointerDown(platform::Point client, platform::MouseButton) {
  dragging_ = true;
  grab_ = client;
}

void PlaceholderForm::onPointerUp(platform::Point, platform::MouseButton) { dragging_ = false; }

void PlaceholderForm::onPointerLeave() {
  hovered_ = false;
  draw();
}

void PlaceholderForm::onKeyDown(platform::KeyEvent key) {
  if (key.key == platform::Key::Escape) onCloseRequest();
}

void PlaceholderForm::onCloseRequest() {
  desktop_.releaseHotKey();
  window_->hide();
  host_.quit();
}

std::unique_ptr<PlaceholderForm> createMainWindow(platform::UiHost& host, platform::Desktop& desktop) {
  return std::make_unique<PlaceholderForm>(host, desktop);
}

}  // namespace tw::app
