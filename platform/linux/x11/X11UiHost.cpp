/*
 * Connects to the X server, finds a visual, keyboard, scale and compositor, then turns X events
 * into calls on the windows and the desktop handler. loop_ drives Connection, whose dispatch and
 * prepareWait feed handleEvent; that routes by window id through windows_, or acts itself on root,
 * settings and selection events. The windows belong to createWindow's caller and are held as plain
 * pointers, so windowDestroyed has to clear them. A failed connection leaves connection_ null, and
 * run then returns 1.
 */
#include "platform/linux/x11/X11UiHost.h"

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
// xcb's XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Utf8Encode.h"
#include "platform/linux/session/Guard.h"
#include "platform/linux/session/PageRelease.h"
#include "platform/linux/x11/AtSpiBridge.h"
#include "platform/linux/x11/AtSpiHostTree.h"
#include "platform/linux/x11/X11Support.h"
#include "platform/linux/x11/X11Window.h"

namespace tw::platform::x11 {

namespace {

// The bytes of a window property (of any type), nothing when it is absent.
std::optional<std::string> readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
  // Asks for up to 1 << 20 units of four bytes, 4 MiB. A reply of type None means the window lacks
  // the property; one that is there but empty gives an empty string instead.
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
  if (!reply) return std::nullopt;
  std::optional<std::string> value;
  if (reply->type != XCB_NONE) {
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    value.emplace(data, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  free(reply);
  return value;
}

std::vector<uint32_t> cardinals(const std::optional<std::string>& bytes) {
  std::vector<uint32_t> out;
  if (!bytes) return out;
  // xcb delivers 32-bit values as packed 4-byte words, on 64-bit systems too. Leftover bytes that
  // fill no word are dropped. An absent property gives an empty list, so callers need only look at
  // the size.
  out.resize(bytes->size() / 4);
  std::memcpy(out.data(), bytes->data(), out.size() * 4);
  return out;
}

Rect intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that touch or lie apart would come out with a zero or negative size; the empty Rect
  // stands for both.
  if (r.right <= r.left || r.bottom <= r.top) return {};
  return r;
}

}  // namespace

// The order matters: the atoms come before whatever names a property or selection, the visual
// before the colormap and checkCompositor, and appWindow_ before the selection events directed to
// it. After a failed connection nothing further is set up, so methods such as run and workAreas
// test connection_ first.
X11UiHost::X11UiHost(const std::u32string& applicationTitle) {
  connection_ = xcb_connect(nullptr, &screenNumber_);
  // xcb_connect returns an object even when it fails, and xcb_disconnect still has to free it.
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screenNumber_ && it.rem; ++i) xcb_screen_next(&it);
  screen_ = it.data;
  internAtoms();

  // A 32-bit visual with an alpha channel, where the server has one.
  visual_ = screen_->root_visual;
  depth_ = screen_->root_depth;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      // Red, green and blue in the low 24 bits leave the top byte of the pixel for alpha, the same
      // layout overBackdrop works on.
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
          v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF) {
        visual_ = v.data->visual_id;
        depth_ = 32;
        break;
      }
    }
    // The break above leaves just the loop over visuals; depth_ tells this one that a match was
    // found.
    if (depth_ == 32) break;
  }
  colormap_ = xcb_generate_id(connection_);
  // A window whose visual differs from its parent's cannot inherit the parent's colormap, so one
  // is made for the chosen visual.
  xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap_, screen_->root, visual_);

  hasShape_ = xcb_get_extension_data(connection_, &xcb_shape_id)->present;
  if (const auto* ext = xcb_get_extension_data(connection_, &xcb_xfixes_id); ext->present) {
    // XFixes expects the client's version before its other requests. The reply is fetched just to
    // be freed, and free accepts the null of a failed query.
    free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0),
                                        nullptr));
    hasXfixes_ = true;
    // The server assigns extension event numbers at run time; handleEvent adds the event's offset
    // to this base.
    xfixesEvent_ = ext->first_event;
  }
  if (const auto* ext = xcb_get_extension_data(connection_, &xcb_randr_id); ext->present) {
    free(xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5),
                                       nullptr));
    hasRandr_ = true;
    randrEvent_ = ext->first_event;
    xcb_randr_select_input(connection_, screen_->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, screen_->root, XCB_CW_EVENT_MASK, &rootMask);
  setupKeyboard();

  // The application window: never shown; it carries the title and owns the
  // selection through which a second copy asks this one to come forward.
  appWindow_ = xcb_generate_id(connection_);
  // An input-only window has no pixels, yet it can hold properties, own a selection and receive
  // client messages.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, appWindow_, screen_->root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::string title = encodeUtf8(applicationTitle);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, appWindow_, atoms_.netWmName,
                      atoms_.utf8String, 8, static_cast<uint32_t>(title.size()), title.data());
  // X drops this ownership by itself when the connection ends, so a crash leaves no stale owner
  // behind.
  xcb_set_selection_owner(connection_, appWindow_, atoms_.activateSelection, XCB_CURRENT_TIME);

  // The limit comes in units of four bytes: 65535 units are 262140 bytes. The product is made in
  // 64 bits so that a large limit cannot wrap, then capped at 4 MiB.
  const uint64_t request = xcb_get_maximum_request_length(connection_);
  maxRequestBytes_ = static_cast<uint32_t>(std::min<uint64_t>(request * 4, 4u << 20));

  // No window exists yet, so these two calls just record the starting values; later ones from
  // handleEvent also tell the windows.
  readScale();
  checkCompositor();
  if (hasXfixes_) {
    const uint32_t selectionMask = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                   XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                   XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    xcb_xfixes_select_selection_input(connection_, appWindow_, atoms_.compositorSelection,
                                      selectionMask);
    xcb_xfixes_select_selection_input(connection_, appWindow_, atoms_.xsettingsSelection,
                                      selectionMask);
    // Just a new owner matters for the window manager: handleEvent does nothing when the old one
    // goes away.
    xcb_xfixes_select_selection_input(connection_, appWindow_, atoms_.windowManagerSelection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  }

  loop_.setGuard([this](const std::function<void()>& action) { guard(action); });
  loop_.setSource(&source_);
  // A wake from sleep reaches the desktop handler the same way as a change of the monitors.
  sleep_ = std::make_unique<linux_session::SleepWatch>(
      loop_, [this] { onDesktopChange(DesktopChange::Resumed); });
  loop_.setEveryPass([this] { sleep_->checkClockJump(); });
  // What the start or a burst of work left behind goes back once the program
  // is at rest; nothing is done periodically.
  loop_.setRestHook(linux_session::kRestMs, linux_session::releaseUnusedPages);
  // The bridge is built on the tree, so the tree comes first, and the window list is in place
  // before start is called.
  accessibleTree_ = std::make_unique<atspi::HostTree>(*this, title);
  accessibility_ = std::make_unique<atspi::Bridge>(*this, *accessibleTree_);
  accessibility_->setShownWindows([this] {
    std::vector<std::pair<const void*, uint32_t>> shown;
    for (const auto& [id, window] : windows_)
      if (const uint32_t root = accessibleTree_->rootOf(*window)) shown.emplace_back(window, root);
    return shown;
  });
  accessibility_->start();
  // The requests made so far may still sit in xcb's buffer; this sends them without waiting for
  // the loop to run.
  xcb_flush(connection_);
}

// Takes things down in the order of their dependencies: the bridge goes while the connection still
// exists, and the every-pass callback, which uses sleep_, is cleared before sleep_ is freed.
X11UiHost::~X11UiHost() {
  closeDispatcher();
  accessibility_.reset();
  if (connection_) {
    if (keyState_) xkb_state_unref(keyState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkbContext_) xkb_context_unref(xkbContext_);
    xcb_disconnect(connection_);
  }
  loop_.setSource(nullptr);
  loop_.setEveryPass(nullptr);
  sleep_.reset();
}

void X11UiHost::internAtoms() {
  // These selections exist once per screen and carry its number: _NET_WM_CM_S0 on screen 0.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(screenNumber_);
  const std::string xs = "_XSETTINGS_S" + std::to_string(screenNumber_);
  const std::string wm = "WM_S" + std::to_string(screenNumber_);
  struct Name {
    xcb_atom_t* atom;
    std::string name;
  };
  const Name names[] = {
      {&atoms_.wmProtocols, "WM_PROTOCOLS"},
      {&atoms_.wmDeleteWindow, "WM_DELETE_WINDOW"},
      {&atoms_.wmState, "WM_STATE"},
      {&atoms_.wmTransientFor, "WM_TRANSIENT_FOR"},
      {&atoms_.utf8String, "UTF8_STRING"},
      {&atoms_.netWmName, "_NET_WM_NAME"},
      {&atoms_.netWmWindowType, "_NET_WM_WINDOW_TYPE"},
      {&atoms_.netWmWindowTypeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
      {&atoms_.netWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&atoms_.netWmWindowTypeTooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
      {&atoms_.netWmWindowTypePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
      {&atoms_.netWmState, "_NET_WM_STATE"},
      {&atoms_.netWmStateBelow, "_NET_WM_STATE_BELOW"},
      {&atoms_.netWmStateSticky, "_NET_WM_STATE_STICKY"},
      {&atoms_.netWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
      {&atoms_.netWmStateSkipPager, "_NET_WM_STATE_SKIP_PAGER"},
      {&atoms_.netWmStateModal, "_NET_WM_STATE_MODAL"},
      {&atoms_.netActiveWindow, "_NET_ACTIVE_WINDOW"},
      {&atoms_.netWorkarea, "_NET_WORKAREA"},
      {&atoms_.netCurrentDesktop, "_NET_CURRENT_DESKTOP"},
      {&atoms_.netWmPid, "_NET_WM_PID"},
      {&atoms_.motifWmHints, "_MOTIF_WM_HINTS"},
      {&atoms_.resourceManager, "RESOURCE_MANAGER"},
      {&atoms_.xsettingsSelection, xs},
      {&atoms_.xsettingsSettings, "_XSETTINGS_SETTINGS"},
      {&atoms_.compositorSelection, cm},
      {&atoms_.activateSelection, "_TOLVANE_WEATHER_ACTIVATE"},
      {&atoms_.activateMessage, "_TOLVANE_WEATHER_ACTIVATE"},
      {&atoms_.netWmDesktop, "_NET_WM_DESKTOP"},
      {&atoms_.windowManagerSelection, wm},
  };
  // All requests go out before the first reply is read, so the table costs about one round trip
  // instead of one per name. cookies[i] belongs to names[i].
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& n : names)
    cookies.push_back(
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(n.name.size()), n.name.data()));
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    auto* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
    *names[i].atom = reply ? reply->atom : XCB_NONE;
    free(reply);
  }
}

// Without XKB this returns before it makes a context, keymap or state, and before it asks for
// detectable repeat, on which keysHeldAtFocus depends.
void X11UiHost::setupKeyboard() {
  if (!xkb_x11_setup_xkb_extension(
          connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return;
  xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!xkbContext_) return;
  keyboardDevice_ = xkb_x11_get_core_keyboard_device_id(connection_);
  keymap_ = xkb_x11_keymap_new_from_device(xkbContext_, connection_, keyboardDevice_,
                                           XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap_) keyState_ = xkb_x11_state_new_from_device(keymap_, connection_, keyboardDevice_);
  // A held key then repeats as presses alone, with one release at its end,
  // so a key held since before the focus came can be told until it is let go.
  const uint32_t repeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  // The flag is passed twice, as the mask of what to change and as the new value, so the other
  // flags stay as they are. The reply tells what is in effect, and that answer, not the request,
  // sets detectableRepeat_.
  auto* flags = xcb_xkb_per_client_flags_reply(
      connection_,
      xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, repeat, repeat, 0, 0, 0),
      nullptr);
  detectableRepeat_ = flags && (flags->value & repeat) != 0;
  free(flags);
}

// Runs at the start and again when RESOURCE_MANAGER, the XSETTINGS blob or the owner of the
// XSETTINGS selection changes. It reads the sources afresh, lets chooseScale rank them, and tells
// the windows only if the result differs.
void X11UiHost::readScale() {
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  std::optional<int> xsettings;
  auto* owner = xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, atoms_.xsettingsSelection), nullptr);
  xsettingsOwner_ = owner ? owner->owner : 0;
  free(owner);
  if (xsettingsOwner_) {
    // Its settings changes arrive as property changes on the owner's window.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, xsettingsOwner_, XCB_CW_EVENT_MASK, &mask);
    if (auto blob = readProperty(connection_, xsettingsOwner_, atoms_.xsettingsSettings)) {
      xsettings = xsettingsDpi(*blob);
      readAnimations(*blob);
    }
  }
  std::optional<double> xft;
  if (auto resources = readProperty(connection_, screen_->root, atoms_.resourceManager))
    xft = resourceDpi(*resources);
  const float scale = chooseScale(env("GDK_SCALE"), env("QT_SCALE_FACTOR"), xsettings, xft);
  if (scale == scale_) return;
  scale_ = scale;
  // A copy: a window's handler may make or destroy windows.
  auto windows = windows_;
  // The copy may still hold a window that an earlier handler destroyed; its id being in windows_
  // shows that the pointer can be used.
  for (auto& [id, window] : windows)
    if (windows_.count(id)) guard([&] { window->scaleChanged(scale_); });
}

// The blob is sent anew when any setting in it changes, so the comparison keeps unrelated changes
// from reaching the windows.
void X11UiHost::readAnimations(std::string_view xsettingsBlob) {
  const bool animations = xsettingsAnimations(xsettingsBlob);
  if (animations == appearance_.animations) return;
  appearance_.animations = animations;
  auto windows = windows_;
  for (auto& [id, window] : windows)
    if (windows_.count(id) && window->events())
      guard([&] { window->events()->onAppearanceChanged(); });
}

void X11UiHost::checkCompositor() {
  auto* owner = xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, atoms_.compositorSelection), nullptr);
  // An owner of this selection means that a compositor runs. Without a 32-bit visual the windows
  // have no alpha for it to blend, so that counts as not compositing.
  const bool compositing = depth_ == 32 && owner && owner->owner != XCB_NONE;
  free(owner);
  if (compositing == compositing_) return;
  compositing_ = compositing;
  auto windows = windows_;
  for (auto& [id, window] : windows)
    if (windows_.count(id)) window->compositorChanged();
}

void X11UiHost::handleTerminationSignals() {
  // Every thread made from here on inherits the mask, so the signals all come to the loop.
  loop_.watchSignals({SIGTERM, SIGINT, SIGHUP}, [this](int signal) {
    if (signal == SIGHUP) {
      // The session ends: the process ends here, without the close handler.
      std::_Exit(0);
    }
    // The first SIGTERM or SIGINT asks the main window to close; a later one, or one without a
    // main window, ends the loop directly. That way a close request that leads nowhere cannot keep
    // the process alive against a second signal.
    if (mainWindow_ && !closeRequested_) {
      closeRequested_ = true;
      mainWindow_->events()->onCloseRequest();
    } else {
      loop_.quit();
    }
  });
}

// errorHandler_ is read at the time of the call, so a handler set later also serves callbacks
// registered before it.
void X11UiHost::guard(const std::function<void()>& action) {
  linux_session::guard(action, errorHandler_);
}

// The kind is settled in this order: popup, then owned, then the first free-standing window, which
// becomes the widget and mainWindow_. Further free-standing windows are dialogs; once
// windowDestroyed has cleared mainWindow_, the next one is a widget again.
std::unique_ptr<HostWindow> X11UiHost::createWindow(const WindowOptions& options,
                                                    WindowEvents& events) {
  X11Window::Kind kind = options.popup            ? X11Window::Kind::Popup
                         : options.owner          ? X11Window::Kind::Dialog
                         : mainWindow_ == nullptr ? X11Window::Kind::Widget
                                                  : X11Window::Kind::Dialog;
  auto window = std::make_unique<X11Window>(*this, options, &events, kind);
  if (kind == X11Window::Kind::Widget) mainWindow_ = window.get();
  return window;
}

// Has to run while the window's id can still be read; windows_, focusedWindow_ and mainWindow_
// would otherwise go on naming a window that is gone.
void X11UiHost::windowDestroyed(X11Window* window) {
  // Only the window's address is used: its scene may be halfway gone.
  if (accessibility_) accessibility_->windowShown(window, 0);
  windows_.erase(window->id());
  if (focusedWindow_ == window->id()) focusedWindow_ = 0;
  if (mainWindow_ == window) mainWindow_ = nullptr;
}

// Null for an id that is not in windows_, such as the root or another program's window;
// activeWindowChanged uses that to tell foreign windows from its own.
X11Window* X11UiHost::windowOf(xcb_window_t id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second;
}

UiHost::TimerId X11UiHost::startTimer(uint32_t periodMs, std::function<void()> callback) {
  return loop_.startTimer(periodMs, std::move(callback));
}

void X11UiHost::stopTimer(TimerId id) { loop_.stopTimer(id); }

int64_t X11UiHost::nowMs() const { return loop_.now(); }

void X11UiHost::post(std::function<void()> task) { loop_.post(std::move(task)); }

// Handles events until xcb has none left and returns whether there were any. The event is freed
// right after handleEvent, so a handler must not keep the pointer. xcb cannot recover a broken
// connection, so that ends the loop.
bool X11UiHost::Connection::dispatch() {
  xcb_connection_t* c = host_.connection_;
  if (!c || xcb_connection_has_error(c)) {
    host_.loop_.quit();
    return false;
  }
  bool worked = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
    host_.handleEvent(event);
    free(event);
    worked = true;
  }
  return worked;
}

// The last step before a wait on fd(). An event already in xcb's queue no longer makes the socket
// readable, so a wait could leave it lying there until something else arrives. It is handled at
// once, and false says not to sleep yet, since the handler may have queued new requests that need
// a flush.
bool X11UiHost::Connection::prepareWait() {
  xcb_connection_t* c = host_.connection_;
  xcb_flush(c);
  // Replies read by the handlers may have brought events along.
  if (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
    host_.handleEvent(event);
    free(event);
    return false;
  }
  return true;
}

int X11UiHost::Connection::fd() const { return xcb_get_file_descriptor(host_.connection_); }

void X11UiHost::accessibleEvent(AccessibleEvent event, AccessibleId node) {
  if (!accessibility_ || node <= 0) return;
  // A focus moved in a window the window manager has not activated yet (the
  // hotkey asks for the activation, then focuses the first stop) is told
  // once it is active: a screen reader says the window's name, then the
  // focus. Popups never take the X focus and tell theirs at once.
  if (event == AccessibleEvent::Focus && accessibility_->exporting()) {
    X11Window* w = accessibleTree_->windowOf(static_cast<uint32_t>(node));
    if (w && w->kind() != X11Window::Kind::Popup && w->id() != focusedWindow_) {
      // There is a single slot: a later focus replaces the one held, and focusMoved passes it on
      // right after windowActivated.
      heldFocus_ = {w->id(), node};
      return;
    }
  }
  accessibility_->accessibleEvent(event, static_cast<uint32_t>(node));
}

void X11UiHost::windowShown(X11Window& window, bool shown) {
  if (!accessibility_ || !accessibility_->exporting()) return;
  accessibility_->windowShown(&window, shown ? accessibleTree_->rootOf(window) : 0);
}

// Runs passes of the same loop from inside a handler, so X events go on being handled while a
// dialog is open. `done` is tested before each pass, and a runOnce that returns false ends the
// wait even when `done` does not hold.
void X11UiHost::runModalLoop(const std::function<bool()>& done) {
  if (!connection_) return;
  while (!done() && loop_.runOnce(true)) {
  }
}

int X11UiHost::run() {
  if (!connection_) return 1;
  // A quit left over from before would otherwise end this run at once.
  loop_.resetQuit();
  while (loop_.runOnce(true)) {
  }
  // A loop that was told to quit gives 0; one that ended because the X server was lost gives 1.
  return connection_ && !xcb_connection_has_error(connection_) ? 0 : 1;
}

void X11UiHost::messageBox(const std::u32string& text, const std::u32string& caption, BoxIcon icon,
                           HostWindow* owner) {
  // With no runner set, the text goes to stderr, so a message from an early stage is not lost.
  if (messageBoxRunner_) {
    messageBoxRunner_(text, caption, icon, owner);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", encodeUtf8(caption).c_str(), encodeUtf8(text).c_str());
}

Point X11UiHost::cursorPosition() const {
  if (!connection_) return {};
  auto* reply =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, screen_->root), nullptr);
  if (!reply) return {};
  Point p{reply->root_x, reply->root_y};
  free(reply);
  return p;
}

// Starts from the active monitors, the primary one first, and cuts each down to the panel-free
// area it shares most with. What is missing falls back a step: no RandR monitors means the whole
// screen, no GTK areas means _NET_WORKAREA, and no overlap leaves the monitor whole.
std::vector<Rect> X11UiHost::workAreas() const {
  std::vector<Rect> monitors;
  if (!connection_) return monitors;
  if (hasRandr_) {
    auto* reply = xcb_randr_get_monitors_reply(
        connection_, xcb_randr_get_monitors(connection_, screen_->root, 1), nullptr);
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        const Rect r{it.data->x, it.data->y, it.data->x + it.data->width,
                     it.data->y + it.data->height};
        if (it.data->primary)
          monitors.insert(monitors.begin(), r);
        else
          monitors.push_back(r);
      }
      free(reply);
    }
  }
  if (monitors.empty())
    monitors.push_back({0, 0, screen_->width_in_pixels, screen_->height_in_pixels});

  // The desktop's areas without panels: GTK's per monitor where the window
  // manager gives them, else the one area of the whole screen.
  uint32_t desktop = 0;
  if (auto d = cardinals(readProperty(connection_, screen_->root, atoms_.netCurrentDesktop));
      !d.empty())
    desktop = d[0];
  std::vector<Rect> candidates;
  const std::string gtkName = "_GTK_WORKAREAS_D" + std::to_string(desktop);
  // The 1 asks for the atom only if it exists already, so looking for these areas does not create
  // a name on the server for each desktop.
  auto* gtkAtom = xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 1, static_cast<uint16_t>(gtkName.size()), gtkName.data()),
      nullptr);
  if (gtkAtom && gtkAtom->atom != XCB_NONE) {
    auto v = cardinals(readProperty(connection_, screen_->root, gtkAtom->atom));
    // Four words make an area: x, y, width and height; an incomplete last group is ignored. The
    // signed casts keep positions left of or above the origin negative.
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
      const int x = static_cast<int32_t>(v[i]), y = static_cast<int32_t>(v[i + 1]);
      candidates.push_back({x, y, x + static_cast<int>(v[i + 2]), y + static_cast<int>(v[i + 3])});
    }
  }
  free(gtkAtom);
  if (candidates.empty()) {
    auto v = cardinals(readProperty(connection_, screen_->root, atoms_.netWorkarea));
    // _NET_WORKAREA lists four words per desktop: desktop 2 starts at word 8 and needs a list of
    // at least 12. A shorter list gives no candidate.
    const std::size_t at = static_cast<std::size_t>(desktop) * 4;
    if (at + 3 < v.size()) {
      const int x = static_cast<int32_t>(v[at]), y = static_cast<int32_t>(v[at + 1]);
      candidates.push_back(
          {x, y, x + static_cast<int>(v[at + 2]), y + static_cast<int>(v[at + 3])});
    }
  }
  for (Rect& monitor : monitors) {
    Rect best;
    long bestArea = 0;
    for (const Rect& c : candidates) {
      // With two monitors 1920 wide side by side and one area across all 3840 that starts at y 32,
      // both lose their top 32 rows. With one area per monitor, the largest overlap finds the
      // matching one.
      const Rect r = intersect(monitor, c);
      const long area = static_cast<long>(r.width()) * r.height();
      if (area > bestArea) {
        best = r;
        bestArea = area;
      }
    }
    if (bestArea > 0) monitor = best;
  }
  return monitors;
}

void X11UiHost::onDesktopChange(DesktopChange change) {
  // A copy is run, so the handler may replace desktopChange_ while it is still running.
  if (auto handler = desktopChange_) guard([&] { handler(change); });
}

void X11UiHost::activeWindowChanged() {
  // Tested first, so a change of the active window costs no round trip while the widget is not
  // lifted.
  if (!mainWindow_ || !mainWindow_->lifted()) return;
  auto active = cardinals(readProperty(connection_, screen_->root, atoms_.netActiveWindow));
  // Another program's window (or none: a click on the desktop) is active:
  // the brought-forward widget goes back below normal windows.
  if (active.empty() || !windowOf(active[0])) guard([&] { mainWindow_->returnBelow(); });
}

// Marks the keys already down when the focus arrives; handleEvent then swallows their repeats and
// their release. This needs detectable repeat: without it a repeat also brings a release, which
// would clear the mark with the key still held.
void X11UiHost::keysHeldAtFocus(const xcb_focus_in_event_t& e) {
  if (!detectableRepeat_ || !windowOf(e.event)) return;
  // Moves of the focus within a window (its children) and a grab's own
  // focus events leave the keys as they were.
  if (e.mode != XCB_NOTIFY_MODE_NORMAL && e.mode != XCB_NOTIFY_MODE_WHILE_GRABBED) return;
  if (e.detail == XCB_NOTIFY_DETAIL_INFERIOR || e.detail == XCB_NOTIFY_DETAIL_POINTER) return;
  auto* keys = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
  if (!keys) return;
  // Marks from an earlier focus go first, as those keys may have been let go over another
  // program's window.
  staleKeys_.reset();
  // The reply holds one bit per keycode, and X keycodes start at 8: code 9 is bit 1 of byte 1.
  for (std::size_t code = 8; code < staleKeys_.size(); ++code)
    if (keys->keys[code / 8] & (1u << (code % 8))) staleKeys_.set(code);
  free(keys);
}

// Keeps focusedWindow_ current even when nothing is exported, and applies the same mode and detail
// filter as keysHeldAtFocus.
void X11UiHost::focusMoved(const xcb_focus_in_event_t& e, bool in) {
  X11Window* w = windowOf(e.event);
  if (!w || (e.mode != XCB_NOTIFY_MODE_NORMAL && e.mode != XCB_NOTIFY_MODE_WHILE_GRABBED) ||
      e.detail == XCB_NOTIFY_DETAIL_INFERIOR || e.detail == XCB_NOTIFY_DETAIL_POINTER)
    return;
  // Passes over news that changes nothing: a second focus-in, or a focus-out of a window that is
  // not the focused one. The latter must not clear the id of a window that has already taken over.
  if (in == (focusedWindow_ == w->id())) return;
  focusedWindow_ = in ? w->id() : 0;
  if (!accessibility_ || !accessibility_->exporting()) return;
  accessibility_->windowActivated(accessibleTree_->rootOf(*w), in);
  if (in && heldFocus_.first == w->id()) {
    accessibility_->accessibleEvent(AccessibleEvent::Focus,
                                    static_cast<uint32_t>(heldFocus_.second));
    heldFocus_ = {};
  }
}

void X11UiHost::forwardActivation() {
  if (!mainWindow_) return;
  // While a dialog runs modally it takes the activation, as on Windows.
  X11Window* target = mainWindow_;
  // With several visible dialogs, the last one visited is taken.
  for (const auto& [id, window] : windows_)
    if (window->kind() == X11Window::Kind::Dialog && window->visible()) target = window;
  if (target == mainWindow_) {
    mainWindow_->bringToFront();
  } else {
    target->bringToFront();
    target->focus();
  }
}

// Gives an event to the window it names, or acts on it directly for the root, appWindow_ and the
// XSETTINGS owner. A handler may destroy its window, so no pointer to it is used after handle
// returns.
void X11UiHost::handleEvent(xcb_generic_event_t* event) {
  // The top bit marks events sent by a client rather than the server. Client messages carry it,
  // and would match no case if it stayed.
  const uint8_t type = event->response_type & 0x7F;
  if (type == 0) return;  // an error of a request nobody waits for
  switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
      lastTime_ = e->time;
      // The hotkey is grabbed on the root window, so its presses name the root. They are taken out
      // before the stale-key test, so a mark on that key does not block the hotkey.
      if (type == XCB_KEY_PRESS && e->event == screen_->root) {
        if (rootKey_) guard([&] { rootKey_(e->detail, e->state); });
        return;
      }
      // The repeats of a key pressed before the focus came (held in another
      // program, or left down by a tool) would act here: an Escape or Enter
      // held over a dialog's opening would close it.
      if (staleKeys_.test(e->detail)) {
        // The release ends the mark and is swallowed too, since the window never got the press
        // that belongs to it.
        if (type == XCB_KEY_RELEASE) staleKeys_.reset(e->detail);
        return;
      }
      if (auto* w = windowOf(e->event)) w->handle(event);
      return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
      // Button and motion events have the same layout for these fields, so one cast serves all
      // three.
      lastTime_ = reinterpret_cast<xcb_button_press_event_t*>(event)->time;
      if (auto* w = windowOf(reinterpret_cast<xcb_button_press_event_t*>(event)->event))
        w->handle(event);
      return;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      if (auto* w = windowOf(reinterpret_cast<xcb_enter_notify_event_t*>(event)->event))
        w->handle(event);
      return;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      // The held keys are marked before the window reacts to the focus. focusMoved looks the
      // window up again, since the handler may have destroyed it.
      if (type == XCB_FOCUS_IN) keysHeldAtFocus(*reinterpret_cast<xcb_focus_in_event_t*>(event));
      if (auto* w = windowOf(reinterpret_cast<xcb_focus_in_event_t*>(event)->event))
        w->handle(event);
      focusMoved(*reinterpret_cast<xcb_focus_in_event_t*>(event), type == XCB_FOCUS_IN);
      return;
    case XCB_EXPOSE:
      if (auto* w = windowOf(reinterpret_cast<xcb_expose_event_t*>(event)->window))
        w->handle(event);
      return;
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (e->window == appWindow_ && e->type == atoms_.activateMessage) {
        guard([&] { forwardActivation(); });
        return;
      }
      if (auto* w = windowOf(e->window)) w->handle(event);
      return;
    }
    case XCB_PROPERTY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
      lastTime_ = e->time;
      if (e->window == screen_->root) {
        if (e->atom == atoms_.resourceManager) {
          readScale();
        } else if (e->atom == atoms_.netWorkarea) {
          onDesktopChange(DesktopChange::Displays);
        } else if (e->atom == atoms_.netActiveWindow) {
          activeWindowChanged();
        } else {
          // The GTK property's name ends in the desktop number, so there is no fixed atom to
          // compare with. The name is fetched instead, one round trip for each root property not
          // matched above.
          auto* name = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, e->atom),
                                               nullptr);
          if (name) {
            const std::string_view n(xcb_get_atom_name_name(name),
                                     static_cast<std::size_t>(xcb_get_atom_name_name_length(name)));
            if (n.starts_with("_GTK_WORKAREAS_D")) onDesktopChange(DesktopChange::Displays);
            free(name);
          }
        }
      } else if (e->window == xsettingsOwner_ && e->atom == atoms_.xsettingsSettings) {
        readScale();
      } else if (auto* w = windowOf(e->window)) {
        w->handle(event);
      }
      return;
    }
    case XCB_MAPPING_NOTIFY:
      return;
    default:
      break;
  }
  // These numbers are known only at run time, so they cannot be cases of the switch.
  if (hasXfixes_ && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
    if (e->selection == atoms_.compositorSelection) checkCompositor();
    // readScale also starts listening to the new owner's window; without that, its later changes
    // would go unnoticed.
    if (e->selection == atoms_.xsettingsSelection) readScale();
    if (e->selection == atoms_.windowManagerSelection && e->owner != XCB_NONE && mainWindow_)
      guard([&] { mainWindow_->windowManagerChanged(); });
    return;
  }
  // One change of the monitors can arrive as several of these events, so the desktop handler has
  // to bear being called repeatedly.
  if (hasRandr_ && (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                    type == randrEvent_ + XCB_RANDR_NOTIFY)) {
    onDesktopChange(DesktopChange::Displays);
    return;
  }
}

}  // namespace tw::platform::x11
