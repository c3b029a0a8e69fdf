#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/UiHost.h"

struct wl_surface;
struct wl_buffer;
struct wl_callback;
struct wl_output;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_popup;
struct zwlr_layer_surface_v1;
struct wp_viewport;
struct wp_fractional_scale_v1;

namespace tw::platform::wayland {

class WaylandUiHost;

// One surface showing a premultiplied image from shared memory (wl_shm's
// ARGB8888 is premultiplied, as the scene composes). The widget is a layer
// surface on the bottom layer anchored to the output's top-left corner, its
// place the margins; a dialog an xdg toplevel; a drop-down list an xdg popup
// of its owner. The input region is the image's pixels whose alpha is not
// zero, so the pointer passes through the rest.
class WaylandWindow final : public HostWindow {
 public:
  enum class Kind { Widget, Dialog, Popup, Tooltip };

  WaylandWindow(WaylandUiHost& host, const WindowOptions& options, WindowEvents* events, Kind kind);
  ~WaylandWindow() override;
  WaylandWindow(const WaylandWindow&) = delete;
  WaylandWindow& operator=(const WaylandWindow&) = delete;

  void present(const Bitmap& image) override;
  Point position() const override { return position_; }
  void move(Point screen) override;
  Size size() const override { return size_; }
  float scale() const override { return scale_; }
  void show() override;
  void hide() override;
  bool visible() const override { return shown_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void setCursor(Cursor cursor) override;
  void showTooltip(const std::u32string& text, Point client) override;
  void hideTooltip() override;
  void setPointerCapture(bool capture) override { captured_ = capture; }
  void bringToFront() override;
  void* nativeHandle() const override { return surface_; }

  Kind kind() const { return kind_; }
  wl_surface* surface() const { return surface_; }
  WindowEvents* events() const { return events_; }
  // Back on the bottom layer after a bring-to-front: the keyboard went elsewhere.
  void returnBelow();

  // From the host's listeners.
  void pointerMotion(Point client);
  void pointerButton(uint32_t button, bool pressed);
  void pointerLeft();
  void wheel(int delta);
  void keyboardEntered();
  void keyboardLeft();
  void configured(uint32_t serial, int width, int height);
  void closed();
  void enteredOutput(wl_output* output);
  void preferredScale(uint32_t scale120);
  void placeApplied();

 private:
  void createRole();
  void destroyRole();
  void commitImage();
  void applyScale(float scale);
  void setInputRegion();
  bool opaqueAt(Point client) const;

  WaylandUiHost& host_;
  WindowEvents* events_;
  Kind kind_;
  WaylandWindow* owner_ = nullptr;
  std::u32string caption_;
  Size units_;
  float scale_ = 1;
  Size size_;
  Point position_;
  // Where the compositor has the layer surface: the place of the last move
  // whose commit it has answered (a wl_display.sync after each). Pointer
  // events that came before the answer are relative to the place before.
  Point applied_;
  std::deque<std::pair<wl_callback*, Point>> pendingPlaces_;
  // applied_ when the button went down: wlroots compositors report the
  // pointer relative to it until the buttons are up (their implicit grab).
  Point pressApplied_;
  Point pointer_;
  bool shown_ = false;
  bool configured_ = false;
  bool enabled_ = true;
  bool captured_ = false;
  bool inside_ = false;
  bool lifted_ = false;
  bool movingInteractively_ = false;
  int buttonsDown_ = 0;
  Bitmap image_;
  wl_surface* surface_ = nullptr;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  xdg_popup* popup_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  std::unique_ptr<WaylandWindow> tooltip_;
};

}  // namespace tw::platform::wayland
