/*
 * Shows a picture with alpha as an X window and turns the server's events into WindowEvents
 * callbacks. A bitmap given to present is kept in image_, from which updateShapes derives the
 * input and bounding regions and pushImage sends the pixels, so an expose, a mapping or a
 * compositor change redraws without asking the program. handle filters pointer and key events
 * through enabled_, inside_, buttonsDown_ and captured_, which the capture and hide methods share.
 * xcb only queues requests: pushImage, updateShapes and resize leave the flush to their callers.
 */
#include "platform/linux/x11/X11Window.h"

#include <unistd.h>
#include <xcb/shape.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/linux/session/KeyTranslation.h"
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

// In the cursor font each shape is followed by its mask, hence glyph + 1 as the mask character.
// The colours are a black foreground on white. The font may be closed at once because the server's
// cursor does not depend on it afterwards; the cursor itself belongs to the caller.
xcb_cursor_t fontCursor(xcb_connection_t* c, uint16_t glyph) {
  xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, 6, "cursor");
  xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_glyph_cursor(c, cursor, font, font, glyph, glyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  xcb_close_font(c, font);
  return cursor;
}

// Keeps the order of the spans, which matters because the callers declare the result YX-banded:
// rows from top to bottom, and left to right within a row. No spans give no rectangles, which sets
// an empty region.
std::vector<xcb_rectangle_t> rectangles(const std::vector<Span>& spans) {
  std::vector<xcb_rectangle_t> out;
  out.reserve(spans.size());
  for (const Span& s : spans) out.push_back({s.x, s.y, s.width, s.height});
  return out;
}

}  // namespace

// Creates the window unmapped; show maps it. The size in units_ is kept beside the pixel size so
// that a later change of scale can start from it. A tooltip gets no events object.
X11Window::X11Window(X11UiHost& host, const WindowOptions& options, WindowEvents* events, Kind kind)
    : host_(host), events_(events), kind_(kind), units_(options.size) {
  auto* c = host_.connection();
  if (options.owner) owner_ = static_cast<X11Window*>(options.owner);
  // A dialog without an owner of its own belongs to the widget, so the
  // window manager keeps it above the widget whatever band the widget is in.
  if (!owner_ && kind_ == Kind::Dialog) owner_ = host_.mainWindow();
  scale_ = host_.scale();
  // A tooltip's size comes from an image already painted at the current scale, so it is taken as
  // pixels; converting it would apply the scale twice.
  size_ = kind_ == Kind::Tooltip ? options.size : deviceSize(units_, scale_);
  id_ = xcb_generate_id(c);
  // The window manager neither places nor stacks an override-redirect window, which is why show
  // raises these kinds itself and hide sends no withdrawal for them.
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
  // The server reads the values in ascending order of the mask bits, whatever order the mask is
  // written in: back pixel, border pixel, override-redirect, event mask, colormap. A new attribute
  // has to be inserted at its bit's place.
  const uint32_t values[] = {0, 0, overrideRedirect ? 1u : 0u, eventMask, host_.colormap()};
  xcb_create_window(
      c, host_.depth(), id_, host_.screen()->root, static_cast<int16_t>(options.position.x),
      static_cast<int16_t>(options.position.y), static_cast<uint16_t>(std::max(1, size_.width)),
      static_cast<uint16_t>(std::max(1, size_.height)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      host_.argbVisual(), mask, values);
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, id_, 0, nullptr);
  setProperties(options);
  // The host holds a plain pointer, so the destructor has to report the window gone.
  host_.windows_[id_] = this;
  if (kind_ == Kind::Tooltip && host_.hasShape()) {
    // A tooltip takes no input: the pointer stays with the window below it.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id_,
                         0, 0, 0, nullptr);
  }
}

// The tooltip goes first, since it is an X11Window of its own whose destructor needs the host and
// the connection. The host is told before the id is destroyed.
X11Window::~X11Window() {
  tooltip_.reset();
  host_.windowDestroyed(this);
  auto* c = host_.connection();
  if (captured_) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_free_gc(c, gc_);
  xcb_destroy_window(c, id_);
  xcb_flush(c);
}

// The picture decides the window's size: a bitmap of other dimensions resizes the window before
// shapes and pixels are sent. An empty bitmap is ignored and the last picture stays.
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
  // Room is left for the request's header. With a limit of 262140 bytes and a width of 400, a row
  // takes 1600 bytes and 262108 / 1600 gives 163 rows, so a picture 500 high goes out as 163, 163,
  // 163 and 11 rows.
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

// Sends a region only when it differs from the one last sent, unless forced. Tooltips are left out
// because their input region was emptied for good in the constructor.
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
    // A mask of none gives the window back its full rectangle, so translucent edges can be
    // blended. Clearing the flag makes the next pass without a compositor send the bounding region
    // even if its spans are unchanged.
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

// The host's compositing state must already be the new one. The pixels are sent again as well,
// because they are flattened over the backdrop only without a compositor.
void X11Window::compositorChanged() {
  updateShapes(true);
  pushImage();
  xcb_flush(host_.connection());
}

// Needs size_ set beforehand. Asking for the position waits for a reply from the server.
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
  // Computed from the unscaled size, not from the previous pixel size, so rounding does not add up
  // over several changes of scale.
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

// Translates the window's own origin to the root, which holds even when a window manager has put
// the window inside a frame; its plain x and y would then be relative to that frame. This is a
// blocking round trip, and a failed one gives a default Point.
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
  // Negative coordinates survive the cast: -10 becomes 0xFFFFFFF6, which the server reads as
  // signed again.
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
  // What was drawn before the mapping is not kept by the server, so the stored picture is sent
  // again here.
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
    sendToRoot(&unmap, sizeof unmap);
  }
  // Cleared before the callbacks below, so a hide called from onPointerLeave returns at once.
  mapped_ = false;
  hideTooltip();
  if (inside_) pointerLeft();
  xcb_flush(c);
  host_.windowShown(*this, false);
}

void X11Window::setCursor(Cursor cursor) {
  auto* c = host_.connection();
  // Both cursors are made at the first call and shared by all windows.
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
  // A tooltip of the same size is moved and repainted; another size gets a new window. At scale
  // 1.5 it sits 30 pixels below the given point.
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

// Repeated calls with the same value change nothing. The grab can be refused, for instance while
// another client holds the pointer, so the reply is awaited and captured_ is set only on success.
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

// Uses the same threshold as the input region: an alpha of 1 already counts. The bounds test is
// needed because a captured pointer reports positions outside the window, negative ones included.
bool X11Window::opaqueAt(Point client) const {
  if (image_.empty() || client.x < 0 || client.y < 0 || client.x >= image_.width ||
      client.y >= image_.height)
    return false;
  return image_.alphaAt(client.x, client.y) != 0;
}

// Reports a leave once for each stay, however many paths find the pointer gone.
void X11Window::pointerLeft() {
  if (!inside_) return;
  inside_ = false;
  if (events_) events_->onPointerLeave();
}

void X11Window::handle(const xcb_generic_event_t* event) {
  // The top bit marks events sent by another client. A window manager's close message arrives as
  // 161 and becomes 33, the client message type.
  const uint8_t type = event->response_type & 0x7F;
  switch (type) {
    case XCB_EXPOSE:
      // The count tells how many exposes still follow; the whole picture is sent once, at the
      // last.
      if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) {
        pushImage();
        xcb_flush(host_.connection());
      }
      return;
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // A close request is passed on even while the window is disabled.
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
      // Over a transparent pixel the pointer counts as outside, except during a drag or capture,
      // which must keep receiving moves.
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
      // Crossings caused by a grab starting or ending are no real movement of the pointer.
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
      // Buttons 4 and 5 are the wheel. Each notch sends a press and a release, so only the press
      // counts, as 120 up or -120 down.
      if (e->detail == 4 || e->detail == 5) {
        if (down) host_.guard([&] { events_->onWheel(p, e->detail == 4 ? 120 : -120); });
        return;
      }
      MouseButton button = e->detail == 3   ? MouseButton::Right
                           : e->detail == 2 ? MouseButton::Middle
                                            : MouseButton::Left;
      // Higher buttons were mapped to Left by the expression above and must stop here.
      if (e->detail > 3) return;
      if (down) {
        ++buttonsDown_;
        // A press can come without a preceding move; the position is told first.
        if (!inside_) {
          inside_ = true;
          host_.guard([&] { events_->onPointerMove(p); });
        }
        host_.guard([&] { events_->onPointerDown(p, button); });
      } else {
        // A release may arrive whose press was not counted, such as one made while disabled.
        buttonsDown_ = std::max(0, buttonsDown_ - 1);
        host_.guard([&] { events_->onPointerUp(p, button); });
        // Delivers the leave that was held back while the button was down.
        if (buttonsDown_ == 0 && !captured_ && !opaqueAt(p)) host_.guard([&] { pointerLeft(); });
      }
      return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      if (!enabled_ || !host_.keyState()) return;
      // Press and release events have the same layout.
      auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
      xkb_state* state = host_.keyState();
      // The low eight bits are the modifiers and bits 13 and 14 the layout group: 0x2001 means
      // Shift in group 1. This must precede the symbol lookups, which read the state.
      xkb_state_update_mask(state, e->state & 0xFF, 0, 0, 0, 0, (e->state >> 13) & 3);
      const KeyEvent key = linux_session::translateKey(
          xkb_state_key_get_one_sym(state, e->detail),
          {(e->state & XCB_MOD_MASK_SHIFT) != 0, (e->state & XCB_MOD_MASK_1) != 0,
           (e->state & XCB_MOD_MASK_CONTROL) != 0});
      if (type == XCB_KEY_RELEASE) {
        if (linux_session::reportsRelease(key)) host_.guard([&] { events_->onKeyUp(key); });
        return;
      }
      host_.guard([&] { events_->onKeyDown(key); });
      if (auto ch = linux_session::typedCharacter(key, xkb_state_key_get_utf32(state, e->detail)))
        host_.guard([&] { events_->onChar(*ch); });
      return;
    }
    case XCB_FOCUS_OUT: {
      auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(event);
      // Focus lost to a starting keyboard grab is ignored.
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
