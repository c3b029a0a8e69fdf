/*
 * Shows one premultiplied image on a Wayland surface and turns compositor events into calls on the
 * window's event sink. The constructor makes a bare surface; show() gives it a role (layer
 * surface, toplevel or popup) and commits without a buffer, and the compositor's first configure
 * then lets commitImage() attach pixels. Scale reports from the output or the fractional-scale
 * object lead to a new device size and a request to compose again. Sizes and places are held in
 * device pixels and divided by scale_ when sent to the compositor. A moved layer surface has two
 * places, the one asked for and the one the compositor has applied, and pointer handling converts
 * between them.
 */
#include "platform/linux/wayland/WaylandWindow.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "fractional-scale-v1-client.h"
#include "platform/Utf8Encode.h"
#include "platform/linux/wayland/WaylandUiHost.h"
#include "platform/linux/x11/X11Support.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace tw::platform::wayland {

namespace {

// The user data of the listeners below is the window that registered them, so the protocol objects
// must be destroyed before the window's memory goes.
WaylandWindow& self(void* data) { return *static_cast<WaylandWindow*>(data); }

void surfaceEnter(void* data, wl_surface*, wl_output* output) { self(data).enteredOutput(output); }
void surfaceLeave(void*, wl_surface*, wl_output*) {}
constexpr wl_surface_listener kSurface{&surfaceEnter, &surfaceLeave};

void layerConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
  self(data).configured(serial, static_cast<int>(w), static_cast<int>(h));
}
void layerClosed(void* data, zwlr_layer_surface_v1*) { self(data).closed(); }
constexpr zwlr_layer_surface_v1_listener kLayer{&layerConfigure, &layerClosed};

void xdgConfigure(void* data, xdg_surface*, uint32_t serial) {
  self(data).configured(serial, 0, 0);
}
constexpr xdg_surface_listener kXdgSurface{&xdgConfigure};

// The suggested size is ignored: a dialog keeps its own, fixed in createRole by equal minimum and
// maximum sizes.
void toplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void toplevelClose(void* data, xdg_toplevel*) { self(data).closed(); }
// configure_bounds and wm_capabilities come with later versions than the host binds.
constexpr xdg_toplevel_listener kToplevel{&toplevelConfigure, &toplevelClose, nullptr, nullptr};

void popupConfigure(void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {}
void popupDone(void* data, xdg_popup*) { self(data).closed(); }
constexpr xdg_popup_listener kPopup{&popupConfigure, &popupDone, nullptr};

void preferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  self(data).preferredScale(scale);
}
constexpr wp_fractional_scale_v1_listener kFractional{&preferredScale};

// commitImage makes a new buffer for each frame, so a released one has no further use. Nothing is
// read from the window here, so a release may come after the window itself is gone.
void bufferRelease(void*, wl_buffer* buffer) { wl_buffer_destroy(buffer); }

void syncDone(void* data, wl_callback*, uint32_t) { self(data).placeApplied(); }
constexpr wl_callback_listener kSync{&syncDone};
constexpr wl_buffer_listener kBuffer{&bufferRelease};

// Surface-local (logical) length of a device length at `scale`.
int logical(int device, float scale) {
  // Rounded to the nearest unit and never below 1, since a surface size of 0 is not a usable one:
  // 300 at 1.5 gives 200, 100 at 1.5 gives 67, 0 gives 1. Callers that need a real 0, as the
  // margins do, must test for it themselves.
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(device) / scale)));
}

}  // namespace

// Makes the surface and its scale objects but no role, so nothing can appear before show(). The
// listeners get this pointer here already, and the host learns of the window last, once the
// surface is complete.
WaylandWindow::WaylandWindow(WaylandUiHost& host, const WindowOptions& options,
                             WindowEvents* events, Kind kind)
    : host_(host),
      events_(events),
      kind_(kind),
      caption_(options.caption),
      units_(options.size),
      position_(options.position),
      applied_(options.position) {
  if (options.owner) owner_ = static_cast<WaylandWindow*>(options.owner);
  // A dialog without an owner belongs to the main window, which may be null too; later uses of
  // owner_ test for that.
  if (!owner_ && kind_ == Kind::Dialog) owner_ = host_.mainWindow();
  // A tooltip is given in device pixels already, drawn for its owner's scale.
  const bool tooltip = kind_ == Kind::Tooltip;
  scale_ = tooltip && owner_ ? owner_->scale() : host_.scale();
  // units_ keeps the size as given, so that applyScale can work out the device size again for
  // another scale.
  size_ = tooltip ? units_ : deviceSize(units_, scale_);
  surface_ = wl_compositor_create_surface(host_.compositor());
  if (!surface_) throw std::runtime_error("wl_compositor.create_surface failed");
  wl_surface_add_listener(surface_, &kSurface, this);
  // The fractional scale is asked for only along with a viewporter: without a viewport a buffer
  // drawn at 1.5 could not be shown at its logical size. With fractional_ set, enteredOutput
  // leaves the scale to preferredScale.
  if (host_.fractionalScale() && host_.viewporter()) {
    fractional_ =
        wp_fractional_scale_manager_v1_get_fractional_scale(host_.fractionalScale(), surface_);
    wp_fractional_scale_v1_add_listener(fractional_, &kFractional, this);
  }
  if (host_.viewporter()) viewport_ = wp_viewporter_get_viewport(host_.viewporter(), surface_);
  host_.windowCreated(this);
}

WaylandWindow::~WaylandWindow() {
  // Sync callbacks still under way hold this window as their data; destroying them keeps
  // placeApplied from being called on a dead window.
  for (auto& [callback, place] : pendingPlaces_) wl_callback_destroy(callback);
  // The tooltip is a popup of this surface and refers to this window as its owner, so it goes
  // before the role and the surface. The role objects in turn go before the wl_surface, as the
  // shell protocols demand.
  tooltip_.reset();
  host_.windowDestroyed(this);
  destroyRole();
  if (viewport_) wp_viewport_destroy(viewport_);
  if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
  wl_surface_destroy(surface_);
  host_.flush();
}

// Gives the surface its role and initial state, then commits without a buffer. The compositor
// answers that commit with a configure, and only after it may pixels be attached.
void WaylandWindow::createRole() {
  const float s = scale_;
  const int w = logical(size_.width, s), h = logical(size_.height, s);
  if (kind_ == Kind::Widget) {
    layer_ = zwlr_layer_shell_v1_get_layer_surface(
        host_.layerShell(), surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM, "tolvane-weather");
    zwlr_layer_surface_v1_add_listener(layer_, &kLayer, this);
    zwlr_layer_surface_v1_set_size(layer_, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // The output's top-left corner and the place as margins from it; -1:
    // not pushed aside by panels' zones, so the place means the same on
    // every start.
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    // logical() returns at least 1, so multiplying by the comparison is what yields 0 for a place
    // at or left of the edge: at scale 1.5, x = 30 gives a margin of 20 and x = -30 gives 0.
    zwlr_layer_surface_v1_set_margin(layer_, logical(position_.y, s) * (position_.y > 0), 0, 0,
                                     logical(position_.x, s) * (position_.x > 0));
    // The keyboard when the user clicks the widget, never taken from others.
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, host_.layerShellVersion() >= 4
                    ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                    : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  } else {
    xdgSurface_ = xdg_wm_base_get_xdg_surface(host_.wmBase(), surface_);
    xdg_surface_add_listener(xdgSurface_, &kXdgSurface, this);
    if (kind_ == Kind::Dialog) {
      toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
      xdg_toplevel_add_listener(toplevel_, &kToplevel, this);
      xdg_toplevel_set_title(toplevel_, encodeUtf8(caption_).c_str());
      xdg_toplevel_set_app_id(toplevel_, "tolvane-weather");
      // Only a toplevel can be the parent of a toplevel. When the owner is the widget's layer
      // surface, the dialog stays without one.
      if (owner_ && owner_->toplevel_) xdg_toplevel_set_parent(toplevel_, owner_->toplevel_);
      // Equal minimum and maximum tell the compositor that the dialog cannot be resized.
      xdg_toplevel_set_min_size(toplevel_, w, h);
      xdg_toplevel_set_max_size(toplevel_, w, h);
    } else {
      xdg_positioner* positioner = xdg_wm_base_create_positioner(host_.wmBase());
      xdg_positioner_set_size(positioner, w, h);
      // The anchor is relative to the owner in logical units, while both places are device pixels.
      // With the owner at (100, 100) and scale 2, a popup at (150, 200) is anchored at (25, 50).
      const Point origin = owner_ ? owner_->position() : Point{};
      const float os = owner_ ? owner_->scale() : s;
      xdg_positioner_set_anchor_rect(positioner, static_cast<int>((position_.x - origin.x) / os),
                                     static_cast<int>((position_.y - origin.y) / os), 1, 1);
      // Anchored at the top-left of a 1x1 rectangle and growing right and down, the popup has its
      // own top-left corner at that point.
      xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
      xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
      // Where the popup would not fit, the compositor may push it sideways or open it upwards
      // instead.
      xdg_positioner_set_constraint_adjustment(positioner,
                                               XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                   XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
      // An xdg popup takes an xdg surface as its parent. For a layer surface the parent is passed
      // as null and the layer surface adopts the popup afterwards, which must happen before the
      // commit at the end.
      const bool xdgParent = owner_ && owner_->xdgSurface_;
      popup_ =
          xdg_surface_get_popup(xdgSurface_, xdgParent ? owner_->xdgSurface_ : nullptr, positioner);
      if (!xdgParent && owner_ && owner_->layer_)
        zwlr_layer_surface_v1_get_popup(owner_->layer_, popup_);
      // The popup took over the positioner's state when it was created, so the positioner can go
      // now.
      xdg_positioner_destroy(positioner);
      xdg_popup_add_listener(popup_, &kPopup, this);
    }
  }
  // Cleared before the commit so that the next configure counts as the first one and paints the
  // stored image.
  configured_ = false;
  wl_surface_commit(surface_);
}

void WaylandWindow::destroyRole() {
  // Popup and toplevel go before the xdg_surface they were made from; the protocol treats the
  // other order as an error. The pointers are then cleared because other methods test them to
  // learn which role the surface has.
  if (popup_) xdg_popup_destroy(popup_);
  if (toplevel_) xdg_toplevel_destroy(toplevel_);
  if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
  if (layer_) zwlr_layer_surface_v1_destroy(layer_);
  popup_ = nullptr;
  toplevel_ = nullptr;
  xdgSurface_ = nullptr;
  layer_ = nullptr;
  configured_ = false;
}

// Acknowledges every configure but paints only on the first after createRole. The sizes are
// ignored, as the window decides its own. If no image has been presented yet, commitImage returns
// and the later present() paints.
void WaylandWindow::configured(uint32_t serial, int, int) {
  if (layer_) zwlr_layer_surface_v1_ack_configure(layer_, serial);
  if (xdgSurface_) xdg_surface_ack_configure(xdgSurface_, serial);
  const bool first = !configured_;
  configured_ = true;
  if (first) commitImage();
}

void WaylandWindow::closed() {
  // A popup, or a window without an event sink such as a tooltip, simply hides. Other windows pass
  // the request on, and their owner decides what closing means.
  if (kind_ == Kind::Popup || !events_) {
    hide();
    return;
  }
  host_.guard([&] { events_->onCloseRequest(); });
}

void WaylandWindow::present(const Bitmap& image) {
  if (image.empty()) return;
  // The copy is kept because painting may have to wait for the first configure, and because a
  // window shown again is painted from it.
  image_ = image;
  // The image decides the size. The new layer size is pending state and takes effect with the next
  // commit, so that size and pixels change together.
  if (image.width != size_.width || image.height != size_.height) {
    size_ = {image.width, image.height};
    if (layer_)
      zwlr_layer_surface_v1_set_size(layer_, static_cast<uint32_t>(logical(size_.width, scale_)),
                                     static_cast<uint32_t>(logical(size_.height, scale_)));
  }
  commitImage();
}

void WaylandWindow::commitImage() {
  // Called from both present() and the first configure; whichever comes last finds all three
  // conditions met and paints.
  if (!shown_ || !configured_ || image_.empty()) return;
  const int w = image_.width, h = image_.height;
  // Four bytes per pixel with no padding between rows: a 300x200 image has a stride of 1200 and
  // takes 240000 bytes.
  const int stride = w * 4;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
  // Anonymous memory shared with the compositor through its descriptor. If it cannot be made,
  // sized or mapped, this frame is skipped and the surface keeps what it showed.
  const int fd = memfd_create("tolvane-weather-frame", MFD_CLOEXEC);
  if (fd < 0) return;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return;
  }
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return;
  }
  // wl_shm's ARGB8888 is premultiplied 0xAARRGGBB in the machine's order: the scene's layout.
  std::memcpy(map, image_.pixels.data(), bytes);
  // The pixels are written, so our own mapping can go. The buffer keeps the pool's memory alive on
  // the compositor's side, and libwayland duplicates the descriptor when it queues the request, so
  // pool and descriptor need not wait for the release.
  munmap(map, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(host_.shm(), fd, static_cast<int32_t>(bytes));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(buffer, &kBuffer, this);
  const float rounded = std::round(scale_);
  // At scale 1.5 a 300x150 buffer is shown as 200x100 through the viewport. Whole scales without a
  // fractional object use the buffer scale, and without a viewport 1.5 is rounded to a buffer
  // scale of 2.
  if (viewport_ && (fractional_ || rounded != scale_)) {
    // Fractional: the buffer at device size shown at the logical size.
    wl_surface_set_buffer_scale(surface_, 1);
    wp_viewport_set_destination(viewport_, logical(w, scale_), logical(h, scale_));
  } else {
    wl_surface_set_buffer_scale(surface_, std::max(1, static_cast<int>(rounded)));
  }
  wl_surface_attach(surface_, buffer, 0, 0);
  // A rectangle larger than any surface marks the whole of it as changed; the compositor clips it.
  wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
  // The input region is pending state like the buffer, so one commit changes the picture and its
  // clickable shape together.
  setInputRegion();
  wl_surface_commit(surface_);
  host_.flush();
}

void WaylandWindow::setInputRegion() {
  // The pixels whose alpha is not zero take the pointer; the rest pass it
  // to what lies below, as the input shape does on X11.
  wl_region* region = wl_compositor_create_region(host_.compositor());
  // A tooltip takes none: the pointer stays with the window below it.
  for (const auto& span :
       kind_ == Kind::Tooltip ? std::vector<x11::Span>{} : x11::alphaSpans(image_, 1)) {
    // Spans are in device pixels and regions in logical units, so the edges are rounded outwards
    // and no opaque pixel is lost. At 1.5 a span from 3 to 7 becomes 2 to 5. The excess at the
    // edges is sorted out by opaqueAt.
    const int x0 = static_cast<int>(std::floor(span.x / scale_));
    const int y0 = static_cast<int>(std::floor(span.y / scale_));
    const int x1 = static_cast<int>(std::ceil((span.x + span.width) / scale_));
    const int y1 = static_cast<int>(std::ceil((span.y + span.height) / scale_));
    wl_region_add(region, x0, y0, x1 - x0, y1 - y0);
  }
  // A region without rectangles takes no input at all, while a null region would mean the whole
  // surface. The compositor copies the region, so it can be destroyed at once.
  wl_surface_set_input_region(surface_, region);
  wl_region_destroy(region);
}

void WaylandWindow::setCursor(Cursor cursor) {
  host_.setCursor(cursor == Cursor::Hand ? "hand2" : "left_ptr");
}

void WaylandWindow::showTooltip(const std::u32string& text, Point client) {
  const auto& painter = host_.tooltipPainter();
  if (!painter || !shown_) return;
  Bitmap image = painter(text, scale_);
  if (image.empty()) return;
  // Below the pointer, as the Windows tooltip shows; a popup of this surface.
  const Point at{position_.x + client.x, position_.y + client.y + static_cast<int>(20 * scale_)};
  // Replaces a tooltip already showing. An empty image has returned above, leaving the present one
  // in place.
  hideTooltip();
  WindowOptions options;
  options.caption = text;
  options.size = {image.width, image.height};
  options.position = at;
  options.owner = this;
  // Without an event sink, a dismissal by the compositor ends in hide(). The size is the image's
  // own, in device pixels.
  tooltip_ = std::make_unique<WaylandWindow>(host_, options, nullptr, Kind::Tooltip);
  // Only stores the image, since the tooltip is not shown yet; the first configure after show()
  // paints it.
  tooltip_->present(image);
  tooltip_->show();
}

void WaylandWindow::hideTooltip() { tooltip_.reset(); }

void WaylandWindow::move(Point screen) {
  // A toplevel's place is the compositor's: a drag (a move while a button is
  // held) is handed to it as an interactive move, once per press.
  if (toplevel_ && buttonsDown_ > 0 && !movingInteractively_ && host_.seat()) {
    movingInteractively_ = true;
    xdg_toplevel_move(toplevel_, host_.seat(), host_.lastSerial());
    host_.flush();
  }
  // Changes at once, while applied_ follows once the compositor has answered. pointerMotion makes
  // up for the difference.
  position_ = screen;
  if (layer_) {
    zwlr_layer_surface_v1_set_margin(layer_, screen.y > 0 ? logical(screen.y, scale_) : 0, 0, 0,
                                     screen.x > 0 ? logical(screen.x, scale_) : 0);
    wl_surface_commit(surface_);
    // The server handles requests in order, so the answer to this sync means that the commit
    // before it has been handled.
    wl_callback* callback = wl_display_sync(host_.display());
    wl_callback_add_listener(callback, &kSync, this);
    pendingPlaces_.emplace_back(callback, screen);
    host_.flush();
  } else {
    // Without a layer surface there is no margin commit to wait for.
    applied_ = screen;
  }
}

void WaylandWindow::placeApplied() {
  // Answers come in the order of the moves, so the oldest entry is the one applied. After moves to
  // (10, 10) and (20, 10) the first answer sets applied_ to (10, 10) while position_ is already
  // (20, 10).
  if (pendingPlaces_.empty()) return;
  wl_callback_destroy(pendingPlaces_.front().first);
  applied_ = pendingPlaces_.front().second;
  pendingPlaces_.pop_front();
}

void WaylandWindow::show() {
  if (shown_) return;
  shown_ = true;
  // Nothing is painted here: the compositor's configure triggers that.
  createRole();
  host_.flush();
}

void WaylandWindow::hide() {
  if (!shown_) return;
  shown_ = false;
  // The tooltip goes while its parent still has a role, and the leave is told here so that the
  // scene does not keep a hover on a hidden window.
  hideTooltip();
  if (inside_) pointerLeft();
  destroyRole();
  // A null buffer unmaps the surface; a later show gives it a role afresh.
  wl_surface_attach(surface_, nullptr, 0, 0);
  wl_surface_commit(surface_);
  host_.flush();
}

void WaylandWindow::bringToFront() {
  if (kind_ != Kind::Widget || !layer_) return;
  // Forward for a moment: the top layer with the keyboard, until the user
  // goes elsewhere (the keyboard leaves), then back on the bottom layer.
  lifted_ = true;
  // The layer of an existing surface can be changed from version 2 of the protocol on; before that
  // only the keyboard is asked for.
  if (host_.layerShellVersion() >= 2)
    zwlr_layer_surface_v1_set_layer(layer_, ZWLR_LAYER_SHELL_V1_LAYER_TOP);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  wl_surface_commit(surface_);
  host_.flush();
}

void WaylandWindow::keyboardEntered() {
  // Second step after bringToFront: the exclusive hold has done its work and is relaxed. Below
  // version 4 there is no on-demand mode, so the hold lasts until returnBelow.
  if (!lifted_ || !layer_ || host_.layerShellVersion() < 4) return;
  // Taken: from now on the user may leave it as any window.
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND);
  wl_surface_commit(surface_);
  host_.flush();
}

void WaylandWindow::keyboardLeft() {
  // The loss of focus is told first, then a lifted widget goes back down.
  if (events_) events_->onFocusLost();
  returnBelow();
}

void WaylandWindow::returnBelow() {
  // Clearing lifted_ makes repeated calls harmless, and a widget that was not lifted is left
  // alone.
  if (!lifted_ || !layer_) return;
  lifted_ = false;
  if (host_.layerShellVersion() >= 2)
    zwlr_layer_surface_v1_set_layer(layer_, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      layer_, host_.layerShellVersion() >= 4
                  ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                  : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_commit(surface_);
  host_.flush();
}

void WaylandWindow::enteredOutput(wl_output* output) {
  if (fractional_) return;  // the preferred scale says it
  applyScale(static_cast<float>(host_.outputScale(output)));
}

void WaylandWindow::preferredScale(uint32_t scale120) {
  if (scale120 == 0) return;
  // The protocol counts in 120ths: 180 means 1.5 and 240 means 2.
  applyScale(static_cast<float>(scale120) / 120.f);
}

void WaylandWindow::applyScale(float scale) {
  // A tooltip lives as long as one hover, drawn for its owner's scale.
  if (scale == scale_ || scale <= 0 || kind_ == Kind::Tooltip) return;
  // Scale and size are set before the event is sent, so a handler that asks for them gets the new
  // values. The size comes from units_ and not from the old size_, so rounding does not pile up
  // over repeated changes.
  scale_ = scale;
  size_ = deviceSize(units_, scale_);
  if (layer_) {
    zwlr_layer_surface_v1_set_size(layer_, static_cast<uint32_t>(logical(size_.width, scale_)),
                                   static_cast<uint32_t>(logical(size_.height, scale_)));
  }
  // The window composes afresh at the new scale: nothing stretched shows.
  if (events_) host_.guard([&] { events_->onScaleChanged(scale_); });
}

bool WaylandWindow::opaqueAt(Point client) const {
  // The point is in device pixels of the image; outside it, or without an image, everything counts
  // as transparent.
  if (image_.empty() || client.x < 0 || client.y < 0 || client.x >= image_.width ||
      client.y >= image_.height)
    return false;
  return image_.alphaAt(client.x, client.y) != 0;
}

void WaylandWindow::pointerMotion(Point local) {
  // To the scene the window is where it asked to be (position_).
  const Point origin =
      buttonsDown_ > 0 && host_.pointerRelativeToPress() ? pressApplied_ : applied_;
  const Point client{local.x + origin.x - position_.x, local.y + origin.y - position_.y};
  // Kept even when the window is disabled, because button and wheel events carry no place and use
  // this one.
  pointer_ = client;
  if (!events_ || !enabled_) return;
  // A transparent pixel counts as outside, except while a button is held or the pointer is
  // captured: then a drag goes on past the shape's edge.
  if (buttonsDown_ == 0 && !captured_ && !opaqueAt(client)) {
    pointerLeft();
    return;
  }
  inside_ = true;
  events_->onPointerMove(client);
}

void WaylandWindow::pointerLeft() {
  // A leave is told once per entry. The button count is reset because the releases may go
  // elsewhere.
  if (!inside_) return;
  inside_ = false;
  buttonsDown_ = 0;
  if (events_) events_->onPointerLeave();
}

void WaylandWindow::pointerButton(uint32_t button, bool pressed) {
  if (!events_ || !enabled_) return;
  MouseButton which;
  switch (button) {
    case BTN_LEFT:
      which = MouseButton::Left;
      break;
    case BTN_RIGHT:
      which = MouseButton::Right;
      break;
    case BTN_MIDDLE:
      which = MouseButton::Middle;
      break;
    default:
      return;
  }
  if (pressed) {
    // Only the first button fixes the reference place; a second one pressed during a drag must not
    // shift it.
    if (buttonsDown_ == 0) pressApplied_ = applied_;
    ++buttonsDown_;
    movingInteractively_ = false;
    // A press can come after a leave was told, so the scene first hears where the pointer is.
    if (!inside_) {
      inside_ = true;
      events_->onPointerMove(pointer_);
    }
    events_->onPointerDown(pointer_, which);
  } else {
    // Held at 0, since a release may arrive after pointerLeft has already reset the count.
    buttonsDown_ = std::max(0, buttonsDown_ - 1);
    events_->onPointerUp(pointer_, which);
    // The leave that was held back during the press is told now if the pointer ended on a
    // transparent pixel.
    if (buttonsDown_ == 0 && !captured_ && !opaqueAt(pointer_)) pointerLeft();
  }
}

void WaylandWindow::wheel(int delta) {
  if (events_ && enabled_) events_->onWheel(pointer_, delta);
}

}  // namespace tw::platform::wayland
