#include "platform/win32/Win32Window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cstring>

#include "platform/Accessibility.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/SystemLibrary.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Accessible.h"
#include "platform/win32/Win32UiHost.h"

namespace tw::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"TolvaneWeatherWindow";
constexpr UINT_PTR kLeaveWatch = 1;
constexpr UINT kLeaveWatchMs = 100;
// Messages of Windows 8.1 and 10 that older headers lack.
constexpr UINT kDpiChanged = 0x02E0;        // WM_DPICHANGED
constexpr UINT kGetDpiScaledSize = 0x02E4;  // WM_GETDPISCALEDSIZE

Key keyFromVirtualKey(WPARAM vk) {
  switch (vk) {
    case VK_TAB:
      return Key::Tab;
    case VK_RETURN:
      return Key::Enter;
    case VK_ESCAPE:
      return Key::Escape;
    case VK_SPACE:
      return Key::Space;
    case VK_UP:
      return Key::Up;
    case VK_DOWN:
      return Key::Down;
    case VK_LEFT:
      return Key::Left;
    case VK_RIGHT:
      return Key::Right;
    case VK_BACK:
      return Key::Backspace;
    case VK_DELETE:
      return Key::Delete;
    case VK_HOME:
      return Key::Home;
    case VK_END:
      return Key::End;
    case VK_F4:
      return Key::F4;
    case VK_F10:
      return Key::F10;
    case VK_APPS:
      return Key::Menu;
    case VK_MENU:
      return Key::Alt;
    default:
      return Key::Other;
  }
}

KeyEvent keyEvent(WPARAM vk, LPARAM lParam) {
  KeyEvent key{keyFromVirtualKey(vk), GetKeyState(VK_SHIFT) < 0};
  key.alt = (HIWORD(lParam) & KF_ALTDOWN) != 0 || GetKeyState(VK_MENU) < 0;
  key.ctrl = GetKeyState(VK_CONTROL) < 0;
  if (vk >= 'A' && vk <= 'Z') key.letter = static_cast<char>('a' + (vk - 'A'));
  if (vk >= '0' && vk <= '9') key.letter = static_cast<char>(vk);
  return key;
}

Point clientPoint(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The common controls serve the tooltip alone: they are loaded when the
// first tip is due, not at the start (an idle widget that nobody points at
// maps no page of them), and stay loaded from then on.
bool commonControlsReady() {
  static const bool ready = [] {
    const auto init = win32::procedure<decltype(&InitCommonControlsEx)>(
        win32::loadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    return init && init(&controls);
  }();
  return ready;
}

}  // namespace

void Win32Window::registerClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &Win32Window::windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
  registered = true;
}

Win32Window::Win32Window(Win32UiHost& host, const WindowOptions& options, WindowEvents& events,
                         HWND owner)
    : host_(host), events_(events), units_(options.size), popup_(options.popup) {
  registerClass();
  // The monitor the window opens on decides its first size; the window's
  // own dpi, once it exists, is checked below.
  scale_ =
      scaleOfDpi(static_cast<int>(win32::dpiOfMonitorAt({options.position.x, options.position.y})));
  size_ = deviceSize(units_, scale_);
  cursor_ = LoadCursorW(nullptr, IDC_ARROW);
  // A drop-down list must not take the activation from the window it belongs to.
  DWORD exStyle = WS_EX_LAYERED;
  if (popup_) exStyle |= WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
  std::wstring caption = win32::toWide(options.caption);
  hwnd_ = CreateWindowExW(exStyle, kWindowClass, caption.c_str(), WS_POPUP, options.position.x,
                          options.position.y, size_.width, size_.height, owner, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (!hwnd_) return;
  const float actual = scaleOfDpi(static_cast<int>(win32::dpiOfWindow(hwnd_)));
  if (actual != scale_) {
    scale_ = actual;
    size_ = deviceSize(units_, scale_);
    SetWindowPos(hwnd_, nullptr, 0, 0, size_.width, size_.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

Win32Window::~Win32Window() {
  accessibility_.reset();
  host_.windowDestroyed(this);
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  forgetShownImage();
}

void Win32Window::forgetShownImage() {
  shownSize_ = {};
  shownOpaque_.clear();
}

void Win32Window::present(const Bitmap& image) {
  if (!hwnd_ || image.empty()) return;
  // The system keeps its own copy of a layered window's image, so the bitmap
  // handed to it lives for this call only: kept, it would hold the image a
  // second time (350 KB at the widget's size) while the widget rests.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down, as the image is stored
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP surface = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!surface) return;
  HDC surfaceDc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(surfaceDc, surface);
  std::memcpy(bits, image.pixels.data(), image.pixels.size() * sizeof(uint32_t));
  // The pointer's tests need only where the image shows.
  shownSize_ = {image.width, image.height};
  shownOpaque_.assign(image.pixels.size(), false);
  for (size_t i = 0; i < image.pixels.size(); ++i) shownOpaque_[i] = (image.pixels[i] >> 24) != 0;
  RECT rect;
  GetWindowRect(hwnd_, &rect);
  POINT origin{rect.left, rect.top};
  // After a change of dpi the new image, the new size and the new place are
  // shown in one step.
  if (pendingPlace_) origin = pendingOrigin_;
  pendingPlace_ = false;
  SIZE extent{image.width, image.height};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC screen = GetDC(nullptr);
  UpdateLayeredWindow(hwnd_, screen, &origin, &extent, surfaceDc, &source, 0, &blend, ULW_ALPHA);
  ReleaseDC(nullptr, screen);
  SelectObject(surfaceDc, old);
  DeleteDC(surfaceDc);
  DeleteObject(surface);
}

bool Win32Window::opaqueAt(Point client) const {
  if (client.x < 0 || client.y < 0 || client.x >= shownSize_.width || client.y >= shownSize_.height)
    return false;
  return shownOpaque_[static_cast<size_t>(client.y) * shownSize_.width + client.x];
}

Point Win32Window::position() const {
  RECT rect{};
  if (hwnd_) GetWindowRect(hwnd_, &rect);
  return {rect.left, rect.top};
}

void Win32Window::move(Point screen) {
  if (hwnd_)
    SetWindowPos(hwnd_, nullptr, screen.x, screen.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::show() {
  if (hwnd_) ShowWindow(hwnd_, popup_ ? SW_SHOWNOACTIVATE : SW_SHOW);
}

void Win32Window::hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

bool Win32Window::visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Win32Window::setEnabled(bool enabled) {
  if (hwnd_) EnableWindow(hwnd_, enabled);
}

void Win32Window::setCursor(Cursor cursor) {
  cursor_ = LoadCursorW(nullptr, cursor == Cursor::Hand ? IDC_HAND : IDC_ARROW);
  POINT p;
  if (hwnd_ && GetCursorPos(&p) && WindowFromPoint(p) == hwnd_) SetCursor(cursor_);
}

void Win32Window::ensureTooltip() {
  if (tooltip_ || !hwnd_ || !commonControlsReady()) return;
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!tooltip_) return;
  // A tracked tool: the scene has already waited the hover delay when it
  // asks, so the tip shows at once where it is put. A tool that watched the
  // pointer itself would start its own delay only at the next pointer move,
  // and a pointer resting on a button would never see it.
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
  tool.hwnd = hwnd_;
  tool.uId = 1;
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // A width makes the control honour line ends and wrap long texts (a
  // warning's full text); short hints are unchanged.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 360);
}

void Win32Window::showTooltip(const std::u32string& text, Point client) {
  ensureTooltip();
  if (!tooltip_) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd_;
  tool.uId = 1;
  tooltipText_ = win32::toWide(text);
  tool.lpszText = tooltipText_.data();
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  POINT at{client.x, client.y};
  ClientToScreen(hwnd_, &at);
  SendMessageW(tooltip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void Win32Window::hideTooltip() {
  if (!tooltip_) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd_;
  tool.uId = 1;
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  tooltipText_.clear();
}

void Win32Window::setPointerCapture(bool capture) {
  heldCapture_ = capture;
  if (!hwnd_) return;
  if (capture)
    SetCapture(hwnd_);
  else if (GetCapture() == hwnd_)
    ReleaseCapture();
}

void Win32Window::bringToFront() {
  if (!hwnd_) return;
  // HWND_TOP moves a window only among the windows of the same session's
  // stack as the system sees it; passing through the topmost band lifts it
  // above every window of the desktop, other programs' included.
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (!popup_)
    SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Window::dpiChanged(UINT dpi, const RECT& suggested) {
  const float scale = scaleOfDpi(static_cast<int>(dpi));
  scale_ = scale;
  size_ = deviceSize(units_, scale_);
  pendingPlace_ = true;
  pendingOrigin_ = {suggested.left, suggested.top};
  // The scene composes at the new scale and presents: the image, its size
  // and the suggested place go to the screen together.
  events_.onScaleChanged(scale_);
  if (pendingPlace_ && hwnd_) {
    // Nothing was presented (the scene had no reason to): place it all the same.
    pendingPlace_ = false;
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, size_.width, size_.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Win32Window::pointerMoved(Point client) {
  bool captured = GetCapture() == hwnd_;
  if (!captured && !opaqueAt(client)) {
    // The system already lets transparent pixels through; this covers a
    // pointer that reached one between two images.
    pointerLeft();
    return;
  }
  if (!tracking_) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
    tracking_ = TrackMouseEvent(&track) != FALSE;
  }
  if (!inside_) SetTimer(hwnd_, kLeaveWatch, kLeaveWatchMs, nullptr);
  inside_ = true;
  events_.onPointerMove(client);
}

void Win32Window::pointerLeft() {
  KillTimer(hwnd_, kLeaveWatch);
  if (!inside_) return;
  inside_ = false;
  events_.onPointerLeave();
}

void Win32Window::watchLeave() {
  // Where the system does not hit-test the image itself (Wine shapes only the
  // X window), no leave arrives when the pointer moves onto a transparent
  // pixel; a look at the pointer while it is inside finds that move.
  if (!inside_ || GetCapture() == hwnd_) return;
  POINT screen;
  if (!GetCursorPos(&screen)) return;
  POINT p = screen;
  ScreenToClient(hwnd_, &p);
  // Another window of the program (a dialog) over the widget also takes the pointer away.
  HWND under = WindowFromPoint(screen);
  if (!opaqueAt({p.x, p.y}) || (under != hwnd_ && under != tooltip_)) pointerLeft();
}

void Win32Window::pointerButton(Point client, MouseButton button, bool down, WPARAM keys) {
  if (down) {
    // The pressed window keeps the pointer until every button is up, so a
    // drag goes on when the pointer runs ahead of the window.
    SetCapture(hwnd_);
    if (!inside_) pointerMoved(client);
    events_.onPointerDown(client, button);
    return;
  }
  events_.onPointerUp(client, button);
  if ((keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && !heldCapture_ &&
      GetCapture() == hwnd_)
    ReleaseCapture();
}

void Win32Window::accessibleEvent(AccessibleEvent event, AccessibleId node) {
  AccessibleTree* tree = events_.accessibleTree();
  // A window being built or put away says nothing: its showing is the news.
  if (!hwnd_ || !tree || !IsWindowVisible(hwnd_)) return;
  win32::notifyWinEvent(hwnd_, *tree, event, node);
  if (accessibility_) accessibility_->raiseAutomationEvent(event, node);
}

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (!self->hwnd_)
    self->hwnd_ = hwnd;  // messages of the creation arrive before CreateWindowEx returns
  LRESULT result = 0;
  bool handled = false;
  self->host_.guard([&] {
    result = self->handle(msg, wParam, lParam);
    handled = true;
  });
  return handled ? result : 0;
}

LRESULT Win32Window::handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEMOVE:
      pointerMoved(clientPoint(lParam));
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      if (GetCapture() != hwnd_) pointerLeft();
      return 0;
    case WM_TIMER:
      if (wParam == kLeaveWatch) watchLeave();
      return 0;
    case WM_CAPTURECHANGED:
      heldCapture_ = false;
      if (inside_ && !tracking_) {
        // The press ended outside the window: the leave was held back until now.
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd_, &p);
        if (!opaqueAt({p.x, p.y})) pointerLeft();
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      pointerButton(clientPoint(lParam), MouseButton::Left, true, wParam);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      pointerButton(clientPoint(lParam), MouseButton::Right, true, wParam);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      pointerButton(clientPoint(lParam), MouseButton::Middle, true, wParam);
      return 0;
    case WM_LBUTTONUP:
      pointerButton(clientPoint(lParam), MouseButton::Left, false, wParam);
      return 0;
    case WM_RBUTTONUP:
      pointerButton(clientPoint(lParam), MouseButton::Right, false, wParam);
      return 0;
    case WM_MBUTTONUP:
      pointerButton(clientPoint(lParam), MouseButton::Middle, false, wParam);
      return 0;
    case WM_MOUSEWHEEL: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(hwnd_, &p);
      events_.onWheel({p.x, p.y}, GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Alt+F4 stays the system's: it closes the window as its close request.
      if (msg == WM_SYSKEYDOWN && wParam == VK_F4) break;
      events_.onKeyDown(keyEvent(wParam, lParam));
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (wParam == VK_MENU) events_.onKeyUp(keyEvent(wParam, lParam));
      // The windows have no menu bar: a lone Alt or F10 opens nothing.
      return 0;
    case WM_SYSCHAR:
      // Access keys are handled on the key press; the system would only beep.
      return 0;

    case WM_CHAR: {
      auto unit = static_cast<char16_t>(wParam);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate_ = unit;
        return 0;
      }
      char32_t ch = unit;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!highSurrogate_) return 0;
        ch = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
      }
      highSurrogate_ = 0;
      events_.onChar(ch);
      return 0;
    }
    case WM_KILLFOCUS:
      events_.onFocusLost();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        SetCursor(cursor_);
        return TRUE;
      }
      break;
    case WM_MOUSEACTIVATE:
      if (popup_) return MA_NOACTIVATE;
      break;
    case WM_SYSCOMMAND:
      // The activation by the global hotkey also lifts the window above other programs' windows.
      if ((wParam & 0xFFF0) == SC_HOTKEY) bringToFront();
      break;
    case WM_HOTKEY:
      host_.onHotKey();
      return 0;
    case WM_CLOSE:
      events_.onCloseRequest();
      return 0;
    case WM_GETOBJECT: {
      if (!accessibility_)
        accessibility_ = std::make_unique<win32::WindowAccessibility>(hwnd_, events_);
      if (auto answer = accessibility_->getObject(wParam, lParam)) return *answer;
      break;
    }
    case kGetDpiScaledSize: {
      // The size at the new dpi is the scene's own rounding of its units, so
      // the suggested rectangle that follows fits the image exactly.
      auto* size = reinterpret_cast<SIZE*>(lParam);
      const Size next = deviceSize(units_, scaleOfDpi(static_cast<int>(LOWORD(wParam))));
      size->cx = next.width;
      size->cy = next.height;
      return TRUE;
    }
    case kDpiChanged:
      dpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_NCDESTROY:
      // The system destroys owned windows with their owner; this object may outlive its window.
      {
        accessibility_.reset();
        HWND gone = hwnd_;
        SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        forgetShownImage();
        return DefWindowProcW(gone, msg, wParam, lParam);
      }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

}  // namespace tw::platform
