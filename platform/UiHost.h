#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

enum class MouseButton { Left, Right, Middle };
enum class Cursor { Arrow, Hand };
enum class Key { Other, Tab, Enter, Escape, Space, Up, Down, Left, Right, Backspace, Delete, Home, End };
enum class BoxIcon { Stop, Error, Information };

struct KeyEvent {
  Key key = Key::Other;
  bool shift = false;
};

// What a host window reports to the scene that it shows. Positions are client
// pixels. The host delivers pointer events only at pixels whose alpha is not
// zero: moving onto a fully transparent pixel is a leave.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void onPointerMove(Point client) = 0;
  virtual void onPointerDown(Point client, MouseButton button) = 0;
  virtual void onPointerUp(Point client, MouseButton button) = 0;
  virtual void onPointerLeave() = 0;
  virtual void onWheel(Point client, int delta) {}
  virtual void onKeyDown(KeyEvent key) {}
  virtual void onChar(char32_t ch) {}
  virtual void onFocusLost() {}
  virtual void onCloseRequest() = 0;
};

struct WindowOptions {
  std::u32string caption;
  Size size;
  Point position;                 // screen pixels
  class HostWindow* owner = nullptr;
  bool popup = false;             // a drop-down list: no activation, closes with its owner
};

// A frameless per-pixel-alpha window showing one composed image.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual void present(const Bitmap& image) = 0;
  virtual Point position() const = 0;
  virtual void move(Point screen) = 0;
  virtual Size size() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual void setEnabled(bool enabled) = 0;  // a modal dialog's owner takes no input meanwhile
  virtual void setCursor(Cursor cursor) = 0;
  virtual void showTooltip(const std::u32string& text, Point client) = 0;
  virtual void hideTooltip() = 0;
  virtual void setPointerCapture(bool capture) = 0;
  virtual void bringToFront() = 0;
  virtual void* nativeHandle() const = 0;     // HWND on Windows, an id in the headless host
};

// The user-interface thread: windows, timers, the dispatcher for workers,
// message boxes and the loops. One per program; every call but post() is
// made on the user-interface thread.
class UiHost {
 public:
  using TimerId = int;

  virtual ~UiHost() = default;

  virtual std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                                   WindowEvents& events) = 0;

  // A periodic timer on the user-interface thread; the callback may kill it.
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

  virtual void messageBox(const std::u32string& text, const std::u32string& caption,
                          BoxIcon icon, HostWindow* owner) = 0;

  // Screen position of the pointer.
  virtual Point cursorPosition() const = 0;
};

}  // namespace tw::platform
