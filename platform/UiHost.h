#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace tw::platform {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point, Point) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(Size, Size) = default;
};

// The screen's scale at a window: device pixels per unit of the window's own
// layout, 1 at 96 dpi, 1.25 at 120, 1.5 at 144, 2 at 192.
inline float scaleOfDpi(int dpi) { return dpi > 0 ? static_cast<float>(dpi) / 96.f : 1.f; }

// A length in units as whole device pixels at `scale`; every host and every
// scene rounds the same way, so a window and its image always agree.
inline int deviceLength(int units, float scale) {
  return static_cast<int>(std::lround(static_cast<float>(units) * scale));
}
inline Size deviceSize(Size units, float scale) {
  return {deviceLength(units.width, scale), deviceLength(units.height, scale)};
}

// Screen pixels; left and top lie inside, right and bottom just outside.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// What changed around the program's windows.
enum class DesktopChange {
  Displays,  // a monitor came or went, a resolution or a work area changed
  Resumed,   // the machine woke from sleep or hibernation
};

enum class MouseButton { Left, Right, Middle };
enum class Cursor { Arrow, Hand };
enum class Key {
  Other,
  Tab,
  Enter,
  Escape,
  Space,
  Up,
  Down,
  Left,
  Right,
  Backspace,
  Delete,
  Home,
  End,
  F4,
  F10,
  Menu,  // the context-menu key
  Alt,   // the Alt key itself, pressed or released alone
};
enum class BoxIcon { Stop, Error, Information };

struct KeyEvent {
  Key key = Key::Other;
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  // A letter or digit key as its lower-case ASCII character ('a' to 'z',
  // '0' to '9'), whatever the shift state and the layout's other levels; 0 for
  // any other key. Access keys (Alt plus a letter) match on it.
  char letter = 0;
};

// How the system wants windows drawn, read from its settings; the hosts read
// it again when the settings change and tell every window.
struct Appearance {
  // False where the system turns client-area animation off: fades jump to their end.
  bool animations = true;
  // The system's high-contrast mode: opaque windows in the system colours below.
  bool highContrast = false;
  // The system colours as 0xAARRGGBB (alpha FF); used while highContrast is on.
  uint32_t window = 0xFF000000;
  uint32_t windowText = 0xFFFFFFFF;
  uint32_t highlight = 0xFF1AEBFF;
  uint32_t highlightText = 0xFF000000;
  uint32_t grayText = 0xFF3FF23F;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

// platform/Accessibility.h has the rest.
class AccessibleTree;
enum class AccessibleEvent : std::uint8_t;
using AccessibleId = std::int32_t;

// What a host window reports to the scene that it shows. Positions are client
// device pixels. The host delivers pointer events only at pixels whose alpha
// is not zero: moving onto a fully transparent pixel is a leave.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void onPointerMove(Point client) = 0;
  virtual void onPointerDown(Point client, MouseButton button) = 0;
  virtual void onPointerUp(Point client, MouseButton button) = 0;
  virtual void onPointerLeave() = 0;
  virtual void onWheel(Point client, int delta) {}
  virtual void onKeyDown(KeyEvent key) {}
  // Only Key::Alt is reported: access keys are shown while it is held.
  virtual void onKeyUp(KeyEvent key) {}
  virtual void onChar(char32_t ch) {}
  virtual void onFocusLost() {}
  virtual void onCloseRequest() = 0;
  // The window now lies on a monitor of another scale and has its new size
  // (HostWindow::size()) already; the next image presented is at that size,
  // and the host shows it together with the window's new place, so no
  // stretched frame shows in between. Handlers present at once.
  virtual void onScaleChanged(float scale) {}
  // The window's accessible tree (platform/Accessibility.h), asked for only
  // once an assistive client asks the host; null when the window has none.
  virtual AccessibleTree* accessibleTree() { return nullptr; }
  // UiHost::appearance() changed.
  virtual void onAppearanceChanged() {}
};

struct WindowOptions {
  std::u32string caption;
  Size size;       // units: the window is deviceSize(size, scale) pixels on its monitor
  Point position;  // screen pixels
  class HostWindow* owner = nullptr;
  bool popup = false;  // a drop-down list: no activation, closes with its owner
};

// A frameless per-pixel-alpha window showing one composed image.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual void present(const Bitmap& image) = 0;
  virtual Point position() const = 0;
  virtual void move(Point screen) = 0;
  virtual Size size() const = 0;  // device pixels
  // The scale of the monitor the window lies on.
  virtual float scale() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual void setEnabled(bool enabled) = 0;  // a modal dialog's owner takes no input meanwhile
  virtual void setCursor(Cursor cursor) = 0;
  virtual void showTooltip(const std::u32string& text, Point client) = 0;
  virtual void hideTooltip() = 0;
  virtual void setPointerCapture(bool capture) = 0;
  virtual void bringToFront() = 0;
  virtual void* nativeHandle() const = 0;  // HWND on Windows, an id in the headless host
  // A node of the window's accessible tree changed; hosts whose system has
  // no client listening let it pass.
  virtual void accessibleEvent(AccessibleEvent event, AccessibleId node) {}
};

class Dispatcher;

// The user-interface thread: windows, timers, the dispatcher for workers,
// message boxes and the loops. One per program; every call but post() is
// made on the user-interface thread.
class UiHost {
 public:
  using TimerId = int;

  virtual ~UiHost();

  virtual std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                                   WindowEvents& events) = 0;

  // A periodic timer on the user-interface thread; the callback may kill it.
  // A period of 0 never fires (SetTimer would raise it to its minimum and
  // spin): the timer exists and can be stopped, nothing more. Every host
  // keeps this.
  virtual TimerId startTimer(uint32_t periodMs, std::function<void()> callback) = 0;
  virtual void stopTimer(TimerId id) = 0;

  // Milliseconds of a monotonic clock (the virtual clock in the headless host).
  virtual int64_t nowMs() const = 0;

  // From any thread: runs `task` on the user-interface thread; tasks run in
  // the order they were posted.
  virtual void post(std::function<void()> task) = 0;

  // Runs a nested loop until `done()` holds (modal dialogs, drop-down lists).
  virtual void runModalLoop(const std::function<bool()>& done) = 0;

  // The main loop: runs until quit().
  virtual int run() = 0;
  virtual void quit() = 0;

  virtual void messageBox(const std::u32string& text, const std::u32string& caption, BoxIcon icon,
                          HostWindow* owner) = 0;

  // Screen position of the pointer.
  virtual Point cursorPosition() const = 0;

  // The system's animation and contrast settings as last read; each window
  // hears of a change through WindowEvents::onAppearanceChanged.
  virtual Appearance appearance() const { return {}; }

  // ---- monitors and the machine's state
  // The work area (the monitor less the task bar and docked bars) of every
  // monitor, the primary one first; empty when none is known.
  virtual std::vector<Rect> workAreas() const = 0;
  // `handler` runs on the user-interface thread after each change of the
  // displays and after each resume; one handler, replaced by the next call.
  virtual void setDesktopChangeHandler(std::function<void(DesktopChange)> handler) = 0;

  // A shared handle on post() for workers that nobody waits for: they may
  // outlive the host, and once it is gone what they post is dropped.
  std::shared_ptr<Dispatcher> dispatcher();

 protected:
  // Each host calls this first in its destructor, while its queue still
  // exists; the base destructor calls it too, as a last resort.
  void closeDispatcher();

 private:
  std::shared_ptr<Dispatcher> dispatcher_;
  std::mutex dispatcherMutex_;
};

// See UiHost::dispatcher(). Posting holds the lock, so the host cannot be
// destroyed halfway through a post.
class Dispatcher {
 public:
  explicit Dispatcher(UiHost& host) : host_(&host) {}
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // From any thread: posts to the host; false (task dropped) once the host is gone.
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!host_) return false;
    host_->post(std::move(task));
    return true;
  }

 private:
  friend class UiHost;
  void close() {
    std::lock_guard lock(mutex_);
    host_ = nullptr;
  }

  std::mutex mutex_;
  UiHost* host_;
};

inline UiHost::~UiHost() { closeDispatcher(); }

inline std::shared_ptr<Dispatcher> UiHost::dispatcher() {
  std::lock_guard lock(dispatcherMutex_);
  if (!dispatcher_) dispatcher_ = std::make_shared<Dispatcher>(*this);
  return dispatcher_;
}

inline void UiHost::closeDispatcher() {
  std::lock_guard lock(dispatcherMutex_);
  if (dispatcher_) dispatcher_->close();
}

}  // namespace tw::platform
