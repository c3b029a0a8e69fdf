#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Utf8Encode.h"
#include "platform/linux/x11/X11UiHost.h"
#include "platform/linux/x11/X11Window.h"

// What the window manager is told about a window: its properties (type,
// states, hints, caption) and the requests sent to the root window, which is
// where EWMH and ICCCM want a managed window's requests.
namespace tw::platform::x11 {

void X11Window::sendToRoot(const void* event, std::size_t size) {
  // The request carries 32 bytes whatever the event: a shorter one (an
  // unmap notify is 16) goes zero-padded, never with what follows it in memory.
  char bytes[32] = {};
  std::memcpy(bytes, event, std::min(size, sizeof bytes));
  xcb_send_event(host_.connection(), 0, host_.screen()->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, bytes);
}

void X11Window::rootMessage(xcb_atom_t type, std::initializer_list<uint32_t> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id_;
  message.type = type;
  int i = 0;
  for (uint32_t value : data) message.data.data32[i++] = value;
  sendToRoot(&message, sizeof message);
}

void X11Window::setProperties(const WindowOptions& options) {
  auto* c = host_.connection();
  const Atoms& a = host_.atoms();
  setCaption(options.caption);
  static const char kClass[] = "tolvane-weather\0TolvaneWeather";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof kClass, kClass);
  // The process id and the machine it runs on let a window manager end a
  // client that stopped answering.
  const uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  char machine[256] = {};
  if (gethostname(machine, sizeof machine - 1) == 0)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING,
                        8, static_cast<uint32_t>(std::strlen(machine)), machine);
  if (kind_ == Kind::Popup || kind_ == Kind::Tooltip) {
    const xcb_atom_t type =
        kind_ == Kind::Tooltip ? a.netWmWindowTypeTooltip : a.netWmWindowTypePopupMenu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                        &type);
    return;
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.wmProtocols, XCB_ATOM_ATOM, 32, 1,
                      &a.wmDeleteWindow);
  // No decorations: the image is the whole window.
  const uint32_t motif[5] = {2, 0, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.motifWmHints, a.motifWmHints, 32, 5, motif);
  writeNormalHints(options.position);
  // WM_HINTS: input true, so the window manager gives keys to the dialogs.
  const uint32_t wmHints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                      wmHints);
  std::vector<xcb_atom_t> states{a.netWmStateSkipTaskbar, a.netWmStateSkipPager};
  if (kind_ == Kind::Widget) {
    // A dock stays through "show desktop" and takes no task-bar button; below
    // other windows and on every workspace, like a widget on the desktop.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                        &a.netWmWindowTypeDock);
    states.push_back(a.netWmStateBelow);
    states.push_back(a.netWmStateSticky);
    below_ = true;
    // Every workspace, before the window manager first sees the window:
    // STICKY alone is dropped by managers that place by the desktop number.
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.netWmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                        &everyDesktop);
  } else {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                        &a.netWmWindowTypeDialog);
    if (owner_) {
      const xcb_window_t owner = owner_->id();
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.wmTransientFor, XCB_ATOM_WINDOW, 32, 1,
                          &owner);
    }
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, a.netWmState, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
}

void X11Window::writeNormalHints(Point at) {
  if (kind_ == Kind::Popup || kind_ == Kind::Tooltip) return;
  // The place is the window's own top-left corner (static gravity), and the
  // size is fixed: a window manager that reads them again (a restart) puts
  // the window where it is now, at the size it has now.
  uint32_t hints[18] = {};
  hints[0] = 1 | 4 | 16 | 32 | 512;  // USPosition, PPosition, PMinSize, PMaxSize, PWinGravity
  hints[1] = static_cast<uint32_t>(at.x);
  hints[2] = static_cast<uint32_t>(at.y);
  hints[3] = hints[5] = hints[7] = static_cast<uint32_t>(size_.width);
  hints[4] = hints[6] = hints[8] = static_cast<uint32_t>(size_.height);
  hints[17] = 10;  // StaticGravity
  xcb_change_property(host_.connection(), XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

void X11Window::setCaption(const std::u32string& text) {
  auto* c = host_.connection();
  const std::string caption = encodeUtf8(text);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, host_.atoms().netWmName,
                      host_.atoms().utf8String, 8, static_cast<uint32_t>(caption.size()),
                      caption.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(caption.size()), caption.data());
}

void X11Window::sendState(bool add, xcb_atom_t state) {
  // The last 2: from a pager-like source, the user asked.
  rootMessage(host_.atoms().netWmState, {add ? 1u : 0u, state, 0, 2});
}

void X11Window::setBelow(bool below) {
  if (below == below_) return;
  below_ = below;
  const Atoms& a = host_.atoms();
  if (mapped_) {
    sendState(below, a.netWmStateBelow);
    return;
  }
  std::vector<xcb_atom_t> states{a.netWmStateSkipTaskbar, a.netWmStateSkipPager,
                                 a.netWmStateSticky};
  if (below) states.push_back(a.netWmStateBelow);
  xcb_change_property(host_.connection(), XCB_PROP_MODE_REPLACE, id_, a.netWmState, XCB_ATOM_ATOM,
                      32, static_cast<uint32_t>(states.size()), states.data());
}

void X11Window::bringToFront() {
  auto* c = host_.connection();
  if (kind_ == Kind::Widget) {
    // Forward for a moment, as the Windows widget comes to the foreground:
    // out of the band below normal windows and active, until the user goes
    // to another window (returnBelow).
    setBelow(false);
    lifted_ = true;
  }
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  if (kind_ == Kind::Widget && mapped_) focus();
  xcb_flush(c);
}

void X11Window::returnBelow() {
  if (!lifted_) return;
  lifted_ = false;
  setBelow(true);
  xcb_flush(host_.connection());
}

void X11Window::claimEveryWorkspace() {
  const Atoms& a = host_.atoms();
  rootMessage(a.netWmDesktop, {0xFFFFFFFF, 2});
  sendState(true, a.netWmStateSticky);
  if (below_) sendState(true, a.netWmStateBelow);
}

void X11Window::windowManagerChanged() {
  reclaims_ = 0;
  if (mapped_ && kind_ == Kind::Widget) {
    claimEveryWorkspace();
    xcb_flush(host_.connection());
  }
}

void X11Window::propertyChanged(xcb_atom_t atom) {
  const Atoms& a = host_.atoms();
  if (kind_ != Kind::Widget || !mapped_ || (atom != a.netWmDesktop && atom != a.netWmState)) return;
  auto* c = host_.connection();
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id_, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
  if (!reply) return;
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / 4;
  bool placed = true;
  if (atom == a.netWmDesktop) {
    placed = count < 1 || values[0] == 0xFFFFFFFF;
  } else {
    // STICKY is not looked at: some managers (openbox) keep a window on
    // every workspace by its desktop number alone and never list it.
    bool below = false;
    for (int i = 0; i < count; ++i) below = below || values[i] == a.netWmStateBelow;
    placed = below || !below_;
  }
  free(reply);
  if (placed || reclaims_ >= 3) return;
  ++reclaims_;
  claimEveryWorkspace();
  xcb_flush(c);
}

void X11Window::focus() {
  rootMessage(host_.atoms().netActiveWindow, {2, host_.lastEventTime()});
  xcb_flush(host_.connection());
}

}  // namespace tw::platform::x11
