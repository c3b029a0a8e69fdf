#include "platform/linux/x11/X11Window.h"

#include <unistd.h>
#include <xcb/shape.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/linux/x11/X11UiHost.h"

namespace tw::platform::x11 {

namespace {

// Without a compositor only pixels at least this opaque are kept, laid over
// this colour: a soft shadow's faint fringe goes, the panel's edge stays.
constexpr uint8_t kBoundingAlpha = 128;
constexpr uint32_t kBackdrop = 0x303030;

// The cursor font's glyphs: left_ptr and hand2.
constexpr uint16_t kArrowGlyph = 68;
constexpr uint16_t kHandGlyph = 60;

xcb_cursor_t fontCursor(xcb_connection_t* c, uint16_t glyph) {
  xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, 6, "cursor");
  xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_glyph_cursor(c, cursor, font, font, glyph, glyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  xcb_close_font(c, font);
  return cursor;
}

Key keyOf(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return Key::Tab;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return Key::Enter;
    case XKB_KEY_Escape:
      return Key::Escape;
    case XKB_KEY_space:
      return Key::Space;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return Key::Up;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return Key::Down;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return Key::Left;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return Key::Right;
    case XKB_KEY_BackSpace:
      return Key::Backspace;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return Key::Delete;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return Key::Home;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return Key::End;
    case XKB_KEY_F4:
      return Key::F4;
    case XKB_KEY_F10:
      return Key::F10;
    case XKB_KEY_Menu:
      return Key::Menu;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
      return Key::Alt;
    default:
      return Key::Other;
  }
}

std::vector<xcb_rectangle_t> rectangles(const std::vector<Span>& spans) {
  std::vector<xcb_rectangle_t> out;
  out.reserve(spans.size());
  for (const Span& s : spans) out.push_back({s.x, s.y, s.width, s.height});
  return out;
}

}  // namespace

X11Window::X11Window(X11UiHost& host, const WindowOptions& options, WindowEvents* events, Kind kind)
    : host_(host), events_(events), kind_(kind), units_(options.size) {
  auto* c = host_.connection();
  if (options.owner) owner_ = static_cast<X11Window*>(options.owner);
  // A dialog without an owner of its own belongs to the widget, so the
  // window manager keeps it above the widget whatever band the widget is in.
  if (!owner_ && kind_ == Kind::Dialog) owner_ = host_.mainWindow();
  scale_ = host_.scale();
  size_ = kind_ == Kind::Tooltip ? options.size : deviceSize(units_, scale_);
  id_ = xcb_generate_id(c);
  const bool overrideRedirect = kind_ == Kind::Popup || kind_ == Kind::Tooltip;
  // A window of another depth than its parent needs its own colormap and a
  // border pixel, or the server answers BadMatch.
  const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                        XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
  uint32_t eventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (kind_ != Kind::Tooltip)
    eventMask |= XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                 XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                 XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS |
                 XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
  // The widget hears what the window manager does with its workspace and states.
  if (kind_ == Kind::Widget) eventMask |= XCB_EVENT_MASK_PROPERTY_CHANGE;
  const uint32_t values[] = {0, 0, overrideRedirect ? 1u : 0u, eventMask, host_.colormap()};
  xcb_create_window(
      c, host_.depth(), id_, host_.screen()->root, static_cast<int16_t>(options.position.x),
      static_cast<int16_t>(options.position.y), static_cast<uint16_t>(std::max(1, size_.width)),
      static_cast<uint16_t>(std::max(1, size_.height)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      host_.argbVisual(), mask, values);
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, id_, 0, nullptr);
  setProperties(options);
  host_.windows_[id_] = this;
  if (kind_ == Kind::Tooltip && host_.hasShape()) {
    // A tooltip takes no input: the pointer stays with the window below it.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id_,
                         0, 0, 0, nullptr);
  }
}

X11Window::~X11Window() {
  tooltip_.reset();
  host_.windowDestroyed(this);
  auto* c = host_.connection();
  if (captured_) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_free_gc(c, gc_);
  xcb_destroy_window(c, id_);
  xcb_flush(c);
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
  std::string caption;
  for (char32_t ch : text) {
    if (ch < 0x80) {
      caption.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
      caption.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      caption.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
      caption.push_back(static_cast<char>(0xE0 | ((ch >> 12) & 0x0F)));
      caption.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
      caption.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, host_.atoms().netWmName,
                      host_.atoms().utf8String, 8, static_cast<uint32_t>(caption.size()),
                      caption.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(caption.size()), caption.data());
}

void X11Window::present(const Bitmap& image) {
  if (image.empty()) return;
  image_ = image;
  if (image.width != size_.width || image.height != size_.height) {
    size_ = {image.width, image.height};
    resize();
  }
  updateShapes(false);
  pushImage();
  xcb_flush(host_.connection());
}

void X11Window::pushImage() {
  if (image_.empty()) return;
  auto* c = host_.connection();
  const Bitmap* shown = &image_;
  Bitmap flattened;
  if (!host_.compositing()) {
    flattened = overBackdrop(image_, kBackdrop, kBoundingAlpha);
    shown = &flattened;
  }
  // Whole rows, as many as one request carries.
  const uint32_t rowBytes = static_cast<uint32_t>(shown->width) * 4;
  const uint32_t room = host_.maxRequestBytes() - 32;
  const int rowsPerRequest = std::max<int>(1, static_cast<int>(room / rowBytes));
  for (int y = 0; y < shown->height; y += rowsPerRequest) {
    const int rows = std::min(rowsPerRequest, shown->height - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, gc_, static_cast<uint16_t>(shown->width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, host_.depth(),
                  rowBytes * static_cast<uint32_t>(rows),
                  reinterpret_cast<const uint8_t*>(shown->pixels.data() +
                                                   static_cast<size_t>(y) * shown->width));
  }
}

void X11Window::updateShapes(bool force) {
  if (!host_.hasShape() || image_.empty() || kind_ == Kind::Tooltip) return;
  auto* c = host_.connection();
  // The pointer goes through every fully transparent pixel.
  auto input = alphaSpans(image_, 1);
  if (force || input != inputSpans_) {
    inputSpans_ = std::move(input);
    auto rects = rectangles(inputSpans_);
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED, id_,
                         0, 0, static_cast<uint32_t>(rects.size()), rects.data());
  }
  if (host_.compositing()) {
    if (shapedForNoCompositor_) {
      xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id_, 0, 0, XCB_NONE);
      shapedForNoCompositor_ = false;
      boundingSpans_.clear();
    }
    return;
  }
  auto bounding = alphaSpans(image_, kBoundingAlpha);
  if (force || !shapedForNoCompositor_ || bounding != boundingSpans_) {
    boundingSpans_ = std::move(bounding);
    auto rects = rectangles(boundingSpans_);
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                         id_, 0, 0, static_cast<uint32_t>(rects.size()), rects.data());
    shapedForNoCompositor_ = true;
  }
}

void X11Window::compositorChanged() {
  updateShapes(true);
  pushImage();
  xcb_flush(host_.connection());
}

void X11Window::resize() {
  // The fixed size in the hints first: a window manager holds a managed
  // window to its minimum and maximum and would refuse the new size.
  writeNormalHints(position());
  const uint32_t values[] = {static_cast<uint32_t>(size_.width),
                             static_cast<uint32_t>(size_.height)};
  xcb_configure_window(host_.connection(), id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

void X11Window::scaleChanged(float scale) {
  if (kind_ == Kind::Tooltip || scale == scale_) return;
  scale_ = scale;
  size_ = deviceSize(units_, scale_);
  resize();
  // The old picture is not shown stretched or cut in the new frame: the
  // window composes afresh at once.
  if (events_) events_->onScaleChanged(scale_);
  xcb_flush(host_.connection());
}

void X11Window::accessibleEvent(AccessibleEvent event, AccessibleId node) {
  host_.accessibleEvent(event, node);
}

Point X11Window::position() const {
  auto* c = host_.connection();
  auto* reply = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, id_, host_.screen()->root, 0, 0), nullptr);
  if (!reply) return {};
  Point p{reply->dst_x, reply->dst_y};
  free(reply);
  return p;
}

void X11Window::move(Point screen) {
  const uint32_t values[] = {static_cast<uint32_t>(screen.x), static_cast<uint32_t>(screen.y)};
  xcb_configure_window(host_.connection(), id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  writeNormalHints(screen);
  xcb_flush(host_.connection());
}

void X11Window::show() {
  if (mapped_) return;
  auto* c = host_.connection();
  xcb_map_window(c, id_);
  if (kind_ == Kind::Popup || kind_ == Kind::Tooltip) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
  mapped_ = true;
  pushImage();
  if (kind_ == Kind::Widget) claimEveryWorkspace();
  if (kind_ == Kind::Dialog) {
    // Opened above everything of the program, the widget included, and active.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    focus();
  }
  xcb_flush(c);
  host_.windowShown(*this, true);
}

void X11Window::hide() {
  if (!mapped_) return;
  auto* c = host_.connection();
  xcb_unmap_window(c, id_);
  if (kind_ == Kind::Widget || kind_ == Kind::Dialog) {
    // ICCCM: a synthetic unmap tells the window manager the window is withdrawn.
    xcb_unmap_notify_event_t unmap{};
    unmap.response_type = XCB_UNMAP_NOTIFY;
    unmap.event = host_.screen()->root;
    unmap.window = id_;
    xcb_send_event(c, 0, host_.screen()->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&unmap));
  }
  mapped_ = false;
  hideTooltip();
  if (inside_) pointerLeft();
  xcb_flush(c);
  host_.windowShown(*this, false);
}

void X11Window::setCursor(Cursor cursor) {
  auto* c = host_.connection();
  static xcb_cursor_t arrow = 0, hand = 0;
  if (!arrow) {
    arrow = fontCursor(c, kArrowGlyph);
    hand = fontCursor(c, kHandGlyph);
  }
  const uint32_t value = cursor == Cursor::Hand ? hand : arrow;
  xcb_change_window_attributes(c, id_, XCB_CW_CURSOR, &value);
  xcb_flush(c);
}

void X11Window::showTooltip(const std::u32string& text, Point client) {
  const auto& painter = host_.tooltipPainter();
  if (!painter) return;
  Bitmap image = painter(text, scale_);
  if (image.empty()) return;
  // Below the pointer, as the Windows tooltip shows.
  const Point origin = position();
  const Point at{origin.x + client.x, origin.y + client.y + static_cast<int>(20 * scale_)};
  if (!tooltip_ || tooltip_->size() != Size{image.width, image.height}) {
    WindowOptions options;
    options.caption = text;
    options.size = {image.width, image.height};
    options.position = at;
    tooltip_ = std::make_unique<X11Window>(host_, options, nullptr, Kind::Tooltip);
  } else {
    tooltip_->move(at);
  }
  tooltip_->present(image);
  tooltip_->show();
}

void X11Window::hideTooltip() {
  if (tooltip_) tooltip_->hide();
}

void X11Window::setPointerCapture(bool capture) {
  auto* c = host_.connection();
  if (capture && !captured_) {
    auto* reply = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, id_,
                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                             XCB_EVENT_MASK_POINTER_MOTION,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr);
    captured_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    free(reply);
  } else if (!capture && captured_) {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    captured_ = false;
  }
  xcb_flush(c);
}

void X11Window::sendState(bool add, xcb_atom_t state) {
  const Atoms& a = host_.atoms();
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id_;
  message.type = a.netWmState;
  message.data.data32[0] = add ? 1 : 0;
  message.data.data32[1] = state;
  message.data.data32[3] = 2;  // from a pager-like source: the user asked
  xcb_send_event(host_.connection(), 0, host_.screen()->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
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
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id_;
  message.type = a.netWmDesktop;
  message.data.data32[0] = 0xFFFFFFFF;
  message.data.data32[1] = 2;  // from a pager-like source: the user asked
  xcb_send_event(host_.connection(), 0, host_.screen()->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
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
  auto* c = host_.connection();
  const Atoms& a = host_.atoms();
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id_;
  message.type = a.netActiveWindow;
  message.data.data32[0] = 2;
  message.data.data32[1] = host_.lastEventTime();
  xcb_send_event(c, 0, host_.screen()->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
}

bool X11Window::opaqueAt(Point client) const {
  if (image_.empty() || client.x < 0 || client.y < 0 || client.x >= image_.width ||
      client.y >= image_.height)
    return false;
  return image_.alphaAt(client.x, client.y) != 0;
}

void X11Window::pointerLeft() {
  if (!inside_) return;
  inside_ = false;
  if (events_) events_->onPointerLeave();
}

void X11Window::handle(const xcb_generic_event_t* event) {
  const uint8_t type = event->response_type & 0x7F;
  switch (type) {
    case XCB_EXPOSE:
      if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) {
        pushImage();
        xcb_flush(host_.connection());
      }
      return;
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (e->type == host_.atoms().wmProtocols &&
          e->data.data32[0] == host_.atoms().wmDeleteWindow && events_)
        host_.guard([&] { events_->onCloseRequest(); });
      return;
    }
    default:
      break;
  }
  if (!events_) return;
  switch (type) {
    case XCB_MOTION_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      if (!enabled_) return;
      const Point p{e->event_x, e->event_y};
      if (buttonsDown_ == 0 && !captured_ && !opaqueAt(p)) {
        pointerLeft();
        return;
      }
      inside_ = true;
      host_.guard([&] { events_->onPointerMove(p); });
      return;
    }
    case XCB_ENTER_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
      if (!enabled_ || e->mode != XCB_NOTIFY_MODE_NORMAL) return;
      const Point p{e->event_x, e->event_y};
      if (!opaqueAt(p)) return;
      inside_ = true;
      host_.guard([&] { events_->onPointerMove(p); });
      return;
    }
    case XCB_LEAVE_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
      // While a button is held the window keeps the pointer, as under a capture.
      if (buttonsDown_ > 0 || captured_) return;
      if (e->mode == XCB_NOTIFY_MODE_GRAB) return;
      host_.guard([&] { pointerLeft(); });
      return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
      if (!enabled_) return;
      const Point p{e->event_x, e->event_y};
      const bool down = type == XCB_BUTTON_PRESS;
      if (e->detail == 4 || e->detail == 5) {
        if (down) host_.guard([&] { events_->onWheel(p, e->detail == 4 ? 120 : -120); });
        return;
      }
      MouseButton button = e->detail == 3   ? MouseButton::Right
                           : e->detail == 2 ? MouseButton::Middle
                                            : MouseButton::Left;
      if (e->detail > 3) return;
      if (down) {
        ++buttonsDown_;
        if (!inside_) {
          inside_ = true;
          host_.guard([&] { events_->onPointerMove(p); });
        }
        host_.guard([&] { events_->onPointerDown(p, button); });
      } else {
        buttonsDown_ = std::max(0, buttonsDown_ - 1);
        host_.guard([&] { events_->onPointerUp(p, button); });
        if (buttonsDown_ == 0 && !captured_ && !opaqueAt(p)) host_.guard([&] { pointerLeft(); });
      }
      return;
    }
    case XCB_KEY_PRESS: {
      auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
      if (!enabled_ || !host_.keyState()) return;
      xkb_state* state = host_.keyState();
      const uint32_t group = (e->state >> 13) & 3;
      xkb_state_update_mask(state, e->state & 0xFF, 0, 0, 0, 0, group);
      const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, e->detail);
      const uint32_t ch = xkb_state_key_get_utf32(state, e->detail);
      KeyEvent key{keyOf(sym), (e->state & XCB_MOD_MASK_SHIFT) != 0};
      key.alt = (e->state & XCB_MOD_MASK_1) != 0;
      key.ctrl = (e->state & XCB_MOD_MASK_CONTROL) != 0;
      if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        key.letter = static_cast<char>('a' + (sym - XKB_KEY_a));
      if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z)
        key.letter = static_cast<char>('a' + (sym - XKB_KEY_A));
      if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9)
        key.letter = static_cast<char>('0' + (sym - XKB_KEY_0));
      host_.guard([&] { events_->onKeyDown(key); });
      // Alt plus a key types nothing: it is an access key.
      if (key.alt || key.ctrl) return;
      if (ch >= 0x20 && ch != 0x7F)
        host_.guard([&] { events_->onChar(static_cast<char32_t>(ch)); });
      return;
    }
    case XCB_KEY_RELEASE: {
      // Only the Alt key's release matters: access keys are shown while it is held.
      auto* e = reinterpret_cast<const xcb_key_release_event_t*>(event);
      if (!enabled_ || !host_.keyState()) return;
      xkb_state* state = host_.keyState();
      const uint32_t group = (e->state >> 13) & 3;
      xkb_state_update_mask(state, e->state & 0xFF, 0, 0, 0, 0, group);
      const KeyEvent key{keyOf(xkb_state_key_get_one_sym(state, e->detail))};
      if (key.key == Key::Alt) host_.guard([&] { events_->onKeyUp(key); });
      return;
    }
    case XCB_FOCUS_OUT: {
      auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(event);
      if (e->mode == XCB_NOTIFY_MODE_NORMAL || e->mode == XCB_NOTIFY_MODE_WHILE_GRABBED)
        host_.guard([&] { events_->onFocusLost(); });
      return;
    }
    case XCB_PROPERTY_NOTIFY:
      propertyChanged(reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom);
      return;
    default:
      return;
  }
}

}  // namespace tw::platform::x11
