#pragma once

#include <xcb/xcb.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "platform/linux/x11/X11Support.h"

namespace tw::platform::x11 {

class X11UiHost;

// One frameless window of depth 32 showing a premultiplied image. With a
// compositor the image's own alpha shows, and the input shape (the pixels
// whose alpha is not zero) lets the pointer through everywhere else. Without
// one, X would show the transparent pixels as black: the window is then cut
// to the image's mostly opaque pixels (a 1-bit bounding shape) and the edges
// left are laid over an opaque backdrop, until a compositor appears.
class X11Window final : public HostWindow {
 public:
  enum class Kind { Widget, Dialog, Popup, Tooltip };

  X11Window(X11UiHost& host, const WindowOptions& options, WindowEvents* events, Kind kind);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  void present(const Bitmap& image) override;
  Point position() const override;
  void move(Point screen) override;
  Size size() const override { return size_; }
  float scale() const override { return scale_; }
  void show() override;
  void hide() override;
  bool visible() const override { return mapped_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void setCursor(Cursor cursor) override;
  void showTooltip(const std::u32string& text, Point client) override;
  void hideTooltip() override;
  void setPointerCapture(bool capture) override;
  void bringToFront() override;
  void accessibleEvent(AccessibleEvent event, AccessibleId node) override;
  void* nativeHandle() const override {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id_));
  }

  xcb_window_t id() const { return id_; }
  // WM_NAME and _NET_WM_NAME.
  void setCaption(const std::u32string& caption);
  Kind kind() const { return kind_; }
  X11Window* owner() const { return owner_; }
  WindowEvents* events() const { return events_; }
  bool below() const { return below_; }
  // Brought forward by bringToFront and not yet back below normal windows.
  bool lifted() const { return lifted_; }

  // Back below normal windows after a bring-to-front: the user went to
  // another window.
  void returnBelow();
  // A window manager took over the screen (a restart, another one): the
  // widget asks again for every workspace and its band.
  void windowManagerChanged();

  // From the host's loop.
  void handle(const xcb_generic_event_t* event);
  void compositorChanged();
  void scaleChanged(float scale);
  void focus();

 private:
  // X11WindowHints.cpp: what the window manager is told.
  void setProperties(const WindowOptions& options);
  void sendToRoot(const void* event, std::size_t size);
  // A client message about this window to the root window (EWMH), format 32.
  void rootMessage(xcb_atom_t type, std::initializer_list<uint32_t> data);
  void writeNormalHints(Point at);
  void resize();
  void setBelow(bool below);
  void sendState(bool add, xcb_atom_t state);
  void claimEveryWorkspace();
  void propertyChanged(xcb_atom_t atom);
  void pushImage();
  void updateShapes(bool force);
  bool opaqueAt(Point client) const;
  void pointerLeft();

  X11UiHost& host_;
  WindowEvents* events_;
  Kind kind_;
  X11Window* owner_ = nullptr;
  xcb_window_t id_ = 0;
  xcb_gcontext_t gc_ = 0;
  Size units_;
  float scale_ = 1;
  Size size_;
  bool mapped_ = false;
  bool enabled_ = true;
  bool below_ = false;
  bool lifted_ = false;
  // Requests sent since the window manager last changed, when it moved the
  // widget to one workspace or out of its band; bounded, so a manager that
  // will not have it is not asked forever.
  int reclaims_ = 0;
  bool inside_ = false;
  bool captured_ = false;
  int buttonsDown_ = 0;
  bool shapedForNoCompositor_ = false;
  Bitmap image_;  // as the scene composed it
  std::vector<Span> inputSpans_;
  std::vector<Span> boundingSpans_;
  std::unique_ptr<X11Window> tooltip_;
  Point tooltipAt_;
};

}  // namespace tw::platform::x11
