/*
 * Runs the program's windows over one Wayland connection. The constructor connects and binds the
 * compositor's globals; after that the event loop drives the connection through Connection, in the
 * order dispatch, prepareWait, wait, afterWait. Dispatching calls the functions in Listeners,
 * which find the window by its surface, record serials and focus in the host, and pass the input
 * on inside guard(). Windows enter and leave the shared surface map through windowCreated() and
 * windowDestroyed(), so an event for a surface that is no longer in the map finds no window and is
 * dropped.
 */
#include "platform/linux/wayland/WaylandUiHost.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-v1-client.h"
#include "platform/Utf8Encode.h"
#include "platform/linux/session/Guard.h"
#include "platform/linux/session/KeyTranslation.h"
#include "platform/linux/session/PageRelease.h"
#include "platform/linux/wayland/WaylandWindow.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-activation-v1-client.h"
#include "xdg-shell-client.h"

namespace tw::platform::wayland {

// The listener tables: libwayland calls plain functions with the host as data.
struct Listeners {
  static WaylandUiHost& host(void* data) { return *static_cast<WaylandUiHost*>(data); }

  static constexpr wl_registry_listener registry{&WaylandUiHost::onGlobal,
                                                 &WaylandUiHost::onGlobalRemove};

  // A compositor may take a client that leaves pings unanswered for hung, so the pong goes out at
  // once with the same serial.
  static void ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
  static constexpr xdg_wm_base_listener wmBase{&ping};

  static void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                             const char*, const char*, int32_t) {}
  static void outputMode(void* data, wl_output* output, uint32_t flags, int32_t width,
                         int32_t height, int32_t) {
    // An output may announce modes it is not using; only the current one gives the size that
    // workAreas() reports.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    for (auto& o : host(data).outputs_)
      if (o.output == output) {
        o.width = width;
        o.height = height;
      }
  }
  // The compositor sends this after a group of geometry, mode and scale events, so the handler
  // hears of one change with the values already stored.
  static void outputDone(void* data, wl_output*) {
    host(data).onDesktopChange(DesktopChange::Displays);
  }
  static void outputScale(void* data, wl_output* output, int32_t factor) {
    auto& h = host(data);
    for (auto& o : h.outputs_)
      if (o.output == output) o.scale = std::clamp(factor, 1, 8);
    // The default scale follows the first output, whichever output sent this event.
    if (!h.outputs_.empty()) h.outputScale_ = h.outputs_.front().scale;
  }
  // The events after each listener's last entry come only with later
  // versions than the host binds.
  static constexpr wl_output_listener output{&outputGeometry, &outputMode, &outputDone,
                                             &outputScale,    nullptr,     nullptr};

  static void seatCapabilities(void* data, wl_seat*, uint32_t caps) {
    host(data).seatCapabilities(caps);
  }
  static void seatName(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener seat{&seatCapabilities, &seatName};

  // Surface coordinates are 24.8 fixed point in logical units; the result is in device pixels, cut
  // toward zero: 10.5 at scale 1.5 is 15.75 and gives 15.
  static int pixels(wl_fixed_t v, float scale) {
    return static_cast<int>(wl_fixed_to_double(v) * static_cast<double>(scale));
  }
  static void pointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface,
                           wl_fixed_t x, wl_fixed_t y) {
    auto& h = host(data);
    h.lastSerial_ = serial;
    // Kept apart from lastSerial_, which moves on with buttons and keys: wl_pointer_set_cursor
    // wants the serial of the enter event.
    h.enterSerial_ = serial;
    h.pointerWindow_ = h.windowOf(surface);
    // The pointer image is undefined after an enter until the client sets one, so this comes
    // before the position is passed on.
    h.showCursor();
    if (auto* w = h.pointerWindow_) {
      h.pointerAt_ = {pixels(x, w->scale()), pixels(y, w->scale())};
      h.guard([&] { w->pointerMotion(h.pointerAt_); });
    }
  }
  static void pointerLeave(void* data, wl_pointer*, uint32_t serial, wl_surface* surface) {
    auto& h = host(data);
    h.lastSerial_ = serial;
    // The window is looked up by surface and not taken from pointerWindow_; the lookup gives null
    // when the window is already gone.
    if (auto* w = h.windowOf(surface)) h.guard([&] { w->pointerLeft(); });
    h.pointerWindow_ = nullptr;
  }
  static void pointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto& h = host(data);
    if (auto* w = h.pointerWindow_) {
      h.pointerAt_ = {pixels(x, w->scale()), pixels(y, w->scale())};
      h.guard([&] { w->pointerMotion(h.pointerAt_); });
    }
  }
  static void pointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button,
                            uint32_t state) {
    auto& h = host(data);
    h.lastSerial_ = serial;
    if (auto* w = h.pointerWindow_)
      h.guard([&] { w->pointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED); });
  }
  static void pointerAxis(void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
    auto& h = host(data);
    // Horizontal scrolling is dropped here, as is a wheel event while no window has the pointer.
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || !h.pointerWindow_) return;
    // Ten units a notch for most compositors; one notch is 120 to the program, away from the user
    // positive.
    const double v = wl_fixed_to_double(value);
    // Wayland counts scrolling toward the user as positive, so the sign flips: -10 becomes 120 and
    // 10 becomes -120.
    const int delta = v < 0 ? 120 : -120;
    auto* w = h.pointerWindow_;
    h.guard([&] { w->wheel(delta); });
  }
  static constexpr wl_pointer_listener pointer{
      &pointerEnter, &pointerLeave, &pointerMotion, &pointerButton, &pointerAxis,
      nullptr,       nullptr,       nullptr,        nullptr,        nullptr};

  static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) host(data).keymap(fd, size);
    // The descriptor belongs to the client once received, so it is closed for an unknown format
    // too; keymap() has unmapped the text by then.
    close(fd);
  }
  static void keyEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface, wl_array*) {
    auto& h = host(data);
    h.lastSerial_ = serial;
    h.keyboardWindow_ = h.windowOf(surface);
    if (auto* w = h.keyboardWindow_) h.guard([&] { w->keyboardEntered(); });
  }
  static void keyLeave(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface) {
    auto& h = host(data);
    h.lastSerial_ = serial;
    if (auto* w = h.windowOf(surface)) h.guard([&] { w->keyboardLeft(); });
    h.keyboardWindow_ = nullptr;
  }
  static void key(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key,
                  uint32_t state) {
    auto& h = host(data);
    h.lastSerial_ = serial;
    h.key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
  }
  static void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                        uint32_t locked, uint32_t group) {
    auto& h = host(data);
    // The compositor is the source of the modifier state: key() only reads keyState_ and never
    // feeds key presses into it. The group goes in as the locked layout, with the depressed and
    // latched layouts at 0.
    if (h.keyState_) xkb_state_update_mask(h.keyState_, depressed, latched, locked, 0, 0, group);
  }
  static void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
  static constexpr wl_keyboard_listener keyboard{&keymap, &keyEnter,  &keyLeave,
                                                 &key,    &modifiers, &repeatInfo};
};

WaylandUiHost::WaylandUiHost(const std::u32string&) {
  display_ = wl_display_connect(nullptr);
  // Without a compositor the members stay null; usable() then returns false and run() returns 1.
  if (!display_) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &Listeners::registry, this);
  // The first round trip brings the list of globals, which onGlobal binds; only then can the bound
  // objects send events of their own, hence a second one.
  wl_display_roundtrip(display_);
  // The outputs' and the seat's first events.
  wl_display_roundtrip(display_);
  xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  loop_.setGuard([this](const std::function<void()>& action) { guard(action); });
  loop_.setSource(&source_);
  // Waking is reported through the same handler as a change of displays, with Resumed as the
  // reason.
  sleep_ = std::make_unique<linux_session::SleepWatch>(
      loop_, [this] { onDesktopChange(DesktopChange::Resumed); });
  loop_.setEveryPass([this] { sleep_->checkClockJump(); });
  // What the start or a burst of work left behind goes back once the program
  // is at rest; nothing is done periodically.
  loop_.setRestHook(linux_session::kRestMs, linux_session::releaseUnusedPages);
}

WaylandUiHost::~WaylandUiHost() {
  closeDispatcher();
  // The loop lets go of the connection and of the pass hook first, because the hook dereferences
  // sleep_, which is reset next.
  loop_.setSource(nullptr);
  loop_.setEveryPass(nullptr);
  sleep_.reset();
  if (keyState_) xkb_state_unref(keyState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkbContext_) xkb_context_unref(xkbContext_);
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
  // Last, because destroying the cursor surface and the theme's buffers still needs the
  // connection.
  if (display_) wl_display_disconnect(display_);
}

// Viewporter, fractional scaling and activation are not asked for here; their pointers may be null
// on a usable host. The answer holds only after the constructor's round trips have filled in the
// globals.
bool WaylandUiHost::usable() const {
  return display_ && compositor_ && shm_ && wmBase_ && layerShell_ && !outputs_.empty();
}

void WaylandUiHost::onGlobal(void* data, wl_registry* registry, uint32_t name,
                             const char* interface, uint32_t version) {
  auto& h = *static_cast<WaylandUiHost*>(data);
  const std::string_view i(interface);
  auto bind = [&](const wl_interface* type, uint32_t most) {
    // Binding above the advertised version is a protocol error, and binding above `most` would
    // bring events the listener tables do not cover. With `most` 4, an offer of 6 binds 4 and an
    // offer of 3 binds 3.
    return wl_registry_bind(registry, name, type, std::min(version, most));
  };
  // These two globals are only noted as a sign of a wlroots compositor, not bound;
  // pointerRelativeToPress() reports the result.
  if (i == "zwlr_output_manager_v1" || i == "zwlr_screencopy_manager_v1") h.wlroots_ = true;
  if (i == wl_compositor_interface.name) {
    h.compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (i == wl_shm_interface.name) {
    h.shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (i == wl_seat_interface.name && !h.seat_) {
    h.bindSeat(static_cast<wl_seat*>(bind(&wl_seat_interface, 4)));
  } else if (i == wl_output_interface.name && version >= 2) {
    auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    h.outputs_.push_back({output, name});
    // The listener gets the host and not the new element, whose address changes when the vector
    // grows; the events find their entry by the wl_output pointer.
    wl_output_add_listener(output, &Listeners::output, &h);
  } else if (i == xdg_wm_base_interface.name) {
    h.wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(h.wmBase_, &Listeners::wmBase, &h);
  } else if (i == zwlr_layer_shell_v1_interface.name) {
    h.layerShellVersion_ = std::min(version, 4u);
    h.layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (i == wp_viewporter_interface.name) {
    h.viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (i == wp_fractional_scale_manager_v1_interface.name) {
    h.fractionalScale_ = static_cast<wp_fractional_scale_manager_v1*>(
        bind(&wp_fractional_scale_manager_v1_interface, 1));
  } else if (i == xdg_activation_v1_interface.name) {
    h.activation_ = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
  }
}

void WaylandUiHost::onGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto& h = *static_cast<WaylandUiHost*>(data);
  // `name` is the registry's number for the global. Globals of other kinds are removed through
  // this event too, and they match no output.
  auto it = std::find_if(h.outputs_.begin(), h.outputs_.end(),
                         [&](const Output& o) { return o.name == name; });
  if (it == h.outputs_.end()) return;
  wl_output_destroy(it->output);
  h.outputs_.erase(it);
  h.onDesktopChange(DesktopChange::Displays);
}

void WaylandUiHost::bindSeat(wl_seat* seat) {
  seat_ = seat;
  wl_seat_add_listener(seat_, &Listeners::seat, this);
}

// Each event carries the full set of capabilities, so it is compared with the devices held: a new
// one is fetched, a missing one destroyed, an unchanged one left alone. Dropping a device also
// clears its focus window, as a destroyed proxy delivers no leave event.
void WaylandUiHost::seatCapabilities(uint32_t capabilities) {
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &Listeners::pointer, this);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
    wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
    pointerWindow_ = nullptr;
  }
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &Listeners::keyboard, this);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
    wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
    keyboardWindow_ = nullptr;
  }
}

// Replaces the keymap and its state together. A text that cannot be mapped or compiled leaves the
// previous keymap in use.
void WaylandUiHost::keymap(int fd, uint32_t size) {
  if (!xkbContext_ || size == 0) return;
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (text == MAP_FAILED) return;
  // The keymap is a NUL-terminated string of `size` bytes, the NUL included.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      xkbContext_, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  // The compiled keymap does not refer to the text, so the mapping can go before the result is
  // checked.
  munmap(text, size);
  if (!keymap) return;
  if (keyState_) xkb_state_unref(keyState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  // The new state starts with no modifiers active; the next modifiers event fills them in.
  keyState_ = xkb_state_new(keymap_);
}

// Turns a key into a KeyEvent and hands it to the focused window. Nothing happens without a
// focused window, a keymap or a receiver of events.
void WaylandUiHost::key(uint32_t key, bool pressed) {
  WaylandWindow* w = keyboardWindow_;
  if (!w || !keyState_ || !w->events()) return;
  // The evdev code KEY_A, 30, is keycode 38 in xkb.
  const xkb_keycode_t code = key + 8;  // evdev to xkb
  auto active = [&](const char* name) {
    // The call returns -1 for a modifier the keymap does not know, which counts as not active
    // here.
    return xkb_state_mod_name_is_active(keyState_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  const KeyEvent event = linux_session::translateKey(
      xkb_state_key_get_one_sym(keyState_, code),
      {active(XKB_MOD_NAME_SHIFT), active(XKB_MOD_NAME_ALT), active(XKB_MOD_NAME_CTRL)});
  WindowEvents* events = w->events();
  if (!pressed) {
    // Releases reach the window only for the keys that reportsRelease() picks.
    if (linux_session::reportsRelease(event)) guard([&] { events->onKeyUp(event); });
    return;
  }
  // The key comes before its character, and a key that types nothing sends no onChar.
  guard([&] { events->onKeyDown(event); });
  if (auto ch = linux_session::typedCharacter(event, xkb_state_key_get_utf32(keyState_, code)))
    guard([&] { events->onChar(*ch); });
}

// The name is compared as text but kept as a pointer, so it must outlive its use here, as a string
// literal does. With the pointer elsewhere the shape is only remembered, and the next enter shows
// it.
void WaylandUiHost::setCursor(const char* name) {
  if (std::strcmp(name, cursorName_) == 0) return;
  cursorName_ = name;
  if (pointerWindow_) showCursor();
}

void WaylandUiHost::showCursor() {
  if (!pointer_ || !shm_ || !compositor_) return;
  if (!cursorTheme_) {
    const char* size = std::getenv("XCURSOR_SIZE");
    // An unset, non-numeric or non-positive XCURSOR_SIZE gives 24. The theme is loaded in device
    // pixels: size 24 at scale 2 loads 48.
    const int pixels = size && std::atoi(size) > 0 ? std::atoi(size) : 24;
    cursorTheme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), pixels * outputScale_, shm_);
    if (!cursorTheme_) return;
    cursorSurface_ = wl_compositor_create_surface(compositor_);
  }
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursorTheme_, cursorName_);
  // A name the theme lacks falls back to the arrow; if that is missing too, the function returns
  // without setting an image.
  if (!cursor) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
  if (!cursor || cursor->image_count == 0) return;
  // Only the first image is attached, so an animated cursor stands still.
  wl_cursor_image* image = cursor->images[0];
  // The buffer scale brings the image back to logical size, and the hotspot below is divided to
  // match: at scale 2, a hotspot at pixel 8 is passed as 4.
  wl_surface_set_buffer_scale(cursorSurface_, outputScale_);
  wl_surface_attach(cursorSurface_, wl_cursor_image_get_buffer(image), 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursorSurface_);
  wl_pointer_set_cursor(pointer_, enterSerial_, cursorSurface_,
                        static_cast<int32_t>(image->hotspot_x) / outputScale_,
                        static_cast<int32_t>(image->hotspot_y) / outputScale_);
}

int WaylandUiHost::outputScale(wl_output* output) const {
  for (const auto& o : outputs_)
    if (o.output == output) return o.scale;
  // An output that is not in the list, a null one included, gets the default scale.
  return outputScale_;
}

void WaylandUiHost::windowCreated(WaylandWindow* window) {
  // The surface is the key, so it must exist before this call and still be the same at
  // windowDestroyed().
  windows_[window->surface()] = window;
  if (window->kind() == WaylandWindow::Kind::Widget && !mainWindow_) mainWindow_ = window;
}

void WaylandUiHost::windowDestroyed(WaylandWindow* window) {
  windows_.erase(window->surface());
  // Clearing these keeps later pointer, key and activation events from reaching a destroyed
  // window.
  if (pointerWindow_ == window) pointerWindow_ = nullptr;
  if (keyboardWindow_ == window) keyboardWindow_ = nullptr;
  if (mainWindow_ == window) mainWindow_ = nullptr;
}

WaylandWindow* WaylandUiHost::windowOf(wl_surface* surface) const {
  auto it = windows_.find(surface);
  return it == windows_.end() ? nullptr : it->second;
}

std::unique_ptr<HostWindow> WaylandUiHost::createWindow(const WindowOptions& options,
                                                        WindowEvents& events) {
  // The order of the tests decides: a popup stays a popup even with an owner, and an owned window
  // is a dialog even before the widget exists. The first window with neither is the widget, later
  // ones are dialogs.
  const auto kind = options.popup            ? WaylandWindow::Kind::Popup
                    : options.owner          ? WaylandWindow::Kind::Dialog
                    : mainWindow_ == nullptr ? WaylandWindow::Kind::Widget
                                             : WaylandWindow::Kind::Dialog;
  return std::make_unique<WaylandWindow>(*this, options, &events, kind);
}

UiHost::TimerId WaylandUiHost::startTimer(uint32_t periodMs, std::function<void()> callback) {
  return loop_.startTimer(periodMs, std::move(callback));
}

// The listeners run beneath libwayland's C frames, which an exception must not unwind through;
// callbacks into the windows therefore go through here.
void WaylandUiHost::guard(const std::function<void()>& action) {
  linux_session::guard(action, errorHandler_);
}

void WaylandUiHost::handleTerminationSignals() {
  loop_.watchSignals({SIGTERM, SIGINT, SIGHUP}, [this](int signal) {
    // _Exit runs no destructors and no atexit functions.
    if (signal == SIGHUP) std::_Exit(0);  // the session ends: no close handler
    // The first SIGTERM or SIGINT asks the widget to close as a user would; a second one, or one
    // without a widget, stops the loop directly.
    if (mainWindow_ && !closeRequested_) {
      closeRequested_ = true;
      mainWindow_->events()->onCloseRequest();
    } else {
      loop_.quit();
    }
  });
}

// Runs the listeners for events already read, without touching the socket. True means that at
// least one event was handled.
bool WaylandUiHost::Connection::dispatch() {
  wl_display* d = host_.display_;
  if (!d) {
    host_.loop_.quit();
    return false;
  }
  const int n = wl_display_dispatch_pending(d);
  if (n < 0) {
    // The compositor is gone or ended the connection for a protocol error.
    host_.loop_.quit();
    return false;
  }
  return n > 0;
}

bool WaylandUiHost::Connection::prepareWait() {
  wl_display* d = host_.display_;
  // On success libwayland expects exactly one read or cancel to follow; reading_ records that debt
  // for afterWait().
  if (wl_display_prepare_read(d) != 0) return false;  // events queued: dispatch them first
  reading_ = true;
  // What does not fit in the socket now is sent at the next pass.
  if (wl_display_flush(d) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(d);
    reading_ = false;
    host_.loop_.quit();
    return false;
  }
  return true;
}

// Settles what prepareWait() began. Reading only queues the events; the listeners run at the next
// dispatch().
void WaylandUiHost::Connection::afterWait(bool readable) {
  if (!reading_) return;
  reading_ = false;
  if (readable) {
    if (wl_display_read_events(host_.display_) < 0) host_.loop_.quit();
  } else {
    wl_display_cancel_read(host_.display_);
  }
}

int WaylandUiHost::Connection::fd() const { return wl_display_get_fd(host_.display_); }

void WaylandUiHost::flush() {
  // Sends pending requests now instead of at the loop's next wait.
  if (display_) wl_display_flush(display_);
}

void WaylandUiHost::runModalLoop(const std::function<bool()>& done) {
  if (!display_) return;
  // `done` is tested before each pass, so a condition already true runs none; a runOnce() that
  // returns false ends the loop as well.
  while (!done() && loop_.runOnce(true)) {
  }
}

int WaylandUiHost::run() {
  if (!display_) return 1;
  loop_.resetQuit();
  while (loop_.runOnce(true)) {
  }
  // The connection's error tells a normal quit, 0, from a lost compositor or a protocol error, 1.
  return wl_display_get_error(display_) == 0 ? 0 : 1;
}

void WaylandUiHost::messageBox(const std::u32string& text, const std::u32string& caption,
                               BoxIcon icon, HostWindow* owner) {
  // The runner draws the box when one is set; otherwise the text goes to stderr, and the icon and
  // owner are not used.
  if (messageBoxRunner_) {
    messageBoxRunner_(text, caption, icon, owner);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", encodeUtf8(caption).c_str(), encodeUtf8(text).c_str());
}

Point WaylandUiHost::cursorPosition() const {
  // Wayland tells a client where the pointer is only over its own surfaces.
  if (!pointerWindow_) return {-10000, -10000};
  const Point at = pointerWindow_->position();
  // A window at (100, 50) with the pointer at (20, 5) inside it gives (120, 55).
  return {at.x + pointerAt_.x, at.y + pointerAt_.y};
}

std::vector<Rect> WaylandUiHost::workAreas() const {
  // Layer surfaces are placed on one output (the compositor's choice, the
  // focused one): its whole area, in device pixels. Exclusive zones of the
  // panels are the compositor's to keep; the widget keeps none.
  std::vector<Rect> areas;
  for (const auto& o : outputs_)
    if (o.width > 0 && o.height > 0) areas.push_back({0, 0, o.width, o.height});
  return areas;
}

void WaylandUiHost::onDesktopChange(DesktopChange change) {
  // The handler is copied first, so it may replace or clear desktopChange_ while it runs. During
  // the constructor none is set yet, and the first output events go unreported.
  if (auto handler = desktopChange_) guard([&] { handler(change); });
}

void WaylandUiHost::forwardActivation() {
  if (!mainWindow_) return;
  WaylandWindow* target = mainWindow_;
  // A visible dialog takes precedence over the widget, and popups are passed over. With several
  // dialogs open, the last in the map's order is taken.
  for (const auto& [surface, window] : windows_)
    if (window->kind() == WaylandWindow::Kind::Dialog && window->visible()) target = window;
  target->bringToFront();
}

}  // namespace tw::platform::wayland
