#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "platform/headless/RecordedAccessibility.h"

namespace tw::platform::headless {

class HeadlessUiHost;

// A window of the in-memory desktop: the last presented image at a screen
// position, plus what the window was asked to show (cursor, tooltip, capture).
class HeadlessWindow final : public HostWindow {
 public:
  struct Tooltip {
    std::u32string text;
    Point client;
  };

  HeadlessWindow(HeadlessUiHost& host, const WindowOptions& options, WindowEvents& events);
  ~HeadlessWindow() override;

  void present(const Bitmap& image) override;
  Point position() const override { return position_; }
  void move(Point screen) override { position_ = screen; }
  Size size() const override { return size_; }
  float scale() const override { return scale_; }
  void show() override;
  void hide() override;
  bool visible() const override { return visible_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void setCursor(Cursor cursor) override { cursor_ = cursor; }
  void showTooltip(const std::u32string& text, Point client) override;
  void hideTooltip() override { tooltip_.reset(); }
  void setPointerCapture(bool capture) override { capture_ = capture; }
  void bringToFront() override;
  void* nativeHandle() const override;
  void accessibleEvent(AccessibleEvent event, AccessibleId node) override {
    accessibleEvents_.push_back({event, node});
  }
  // Becomes the active window, as the foreground window does: keys go to it.
  void activate();

  // What tests look at.
  const Bitmap& image() const { return image_; }
  int presentCount() const { return presents_; }
  bool enabled() const { return enabled_; }
  Cursor cursor() const { return cursor_; }
  const std::optional<Tooltip>& tooltip() const { return tooltip_; }
  const std::vector<std::u32string>& tooltipsShown() const { return tooltipsShown_; }
  bool hasCapture() const { return capture_; }
  const WindowOptions& options() const { return options_; }
  WindowEvents& events() { return events_; }
  int id() const { return id_; }
  // The window's accessible tree as a client reads it now (empty when it has none),
  // and the events the window was told of, Show and Hide of the window included.
  std::vector<RecordedNode> accessibleTree() const;
  const std::vector<RecordedEvent>& accessibleEvents() const { return accessibleEvents_; }
  void clearAccessibleEvents() { accessibleEvents_.clear(); }

  // The window moved onto a monitor of `scale`, as Windows reports it: the
  // window takes its new size (and `suggested` place, when given), then its
  // scene is told. What the scene presents meanwhile is shown together with
  // the new size.
  void changeScale(float scale, std::optional<Point> suggested = std::nullopt);

  // True when the screen point lies on a pixel of the presented image whose alpha is not zero.
  bool takesInputAt(Point screen) const;

 private:
  HeadlessUiHost& host_;
  WindowOptions options_;
  WindowEvents& events_;
  int id_;
  Bitmap image_;
  int presents_ = 0;
  Point position_;
  float scale_ = 1;
  Size size_;  // device pixels
  bool visible_ = false;
  bool enabled_ = true;
  bool capture_ = false;
  Cursor cursor_ = Cursor::Arrow;
  std::optional<Tooltip> tooltip_;
  std::vector<std::u32string> tooltipsShown_;
  std::vector<RecordedEvent> accessibleEvents_;
};

// The in-memory desktop's user-interface thread: a virtual clock that tests
// advance, timers fired by it in order, a thread-safe post queue drained on
// the test thread, a nested loop for modal windows that runs scripted steps,
// and recorded message boxes. Input is injected at screen or client points and
// goes, like on Windows, to the topmost visible window whose presented pixel
// there is not fully transparent (or to the window holding the capture).
class HeadlessUiHost final : public UiHost {
 public:
  struct MessageBoxRecord {
    std::u32string text;
    std::u32string caption;
    BoxIcon icon;
    HostWindow* owner;
  };

  HeadlessUiHost();
  ~HeadlessUiHost() override;

  // UiHost
  std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                           WindowEvents& events) override;
  TimerId startTimer(uint32_t periodMs, std::function<void()> callback) override;
  void stopTimer(TimerId id) override;
  int64_t nowMs() const override { return now_; }
  void post(std::function<void()> task) override;
  void runModalLoop(const std::function<bool()>& done) override;
  int run() override;
  void quit() override { quitRequested_ = true; }
  void messageBox(const std::u32string& text, const std::u32string& caption, BoxIcon icon,
                  HostWindow* owner) override;
  Point cursorPosition() const override { return cursor_; }
  std::vector<Rect> workAreas() const override { return workAreas_; }
  void setDesktopChangeHandler(std::function<void(DesktopChange)> handler) override {
    desktopChange_ = std::move(handler);
  }
  Appearance appearance() const override { return appearance_; }

  // The system's animation and contrast settings, as a test sets them; every
  // window hears of a change, as after WM_SETTINGCHANGE.
  void setAppearance(const Appearance& appearance);

  // Monitors: none until a test gives some. setWorkAreas changes them quietly
  // (a desktop as it is at the start); changeDisplays changes them and tells
  // the program, as a plugged or unplugged monitor does; resumeFromSleep tells
  // it that the machine woke up.
  void setWorkAreas(std::vector<Rect> areas) { workAreas_ = std::move(areas); }
  void changeDisplays(std::vector<Rect> areas);
  void resumeFromSleep();

  // The screen's scale for the windows made from now on (1 unless set):
  // any value, as a monitor at any dpi would give.
  void setScale(float scale) { scale_ = scale > 0 ? scale : 1; }
  float screenScale() const { return scale_; }

  // Time: runs posted work, then moves the clock forward by `ms`, firing each
  // due timer in the order of its due time (and of its start at equal times)
  // and running posted work after each.
  void advance(int64_t ms);
  // Runs posted work until the queue is empty (work posted meanwhile included).
  void pump();

  // Steps run one by one by the next nested loops (a modal dialog's clicks).
  void scriptModal(std::function<void()> step) { modalScript_.push_back(std::move(step)); }
  size_t pendingModalSteps() const { return modalScript_.size(); }
  int modalDepth() const { return modalDepth_; }
  // Nested loops that ran out of scripted steps before their end and returned.
  int stalledModalLoops() const { return stalledModalLoops_; }

  // Pointer, in screen pixels or in a window's client pixels.
  void movePointer(Point screen);
  void press(Point screen, MouseButton button = MouseButton::Left);
  void release(Point screen, MouseButton button = MouseButton::Left);
  void click(Point screen, MouseButton button = MouseButton::Left);
  void movePointer(const HeadlessWindow& w, Point client) { movePointer(toScreen(w, client)); }
  void press(const HeadlessWindow& w, Point client, MouseButton b = MouseButton::Left) {
    press(toScreen(w, client), b);
  }
  void release(const HeadlessWindow& w, Point client, MouseButton b = MouseButton::Left) {
    release(toScreen(w, client), b);
  }
  void click(const HeadlessWindow& w, Point client, MouseButton b = MouseButton::Left) {
    click(toScreen(w, client), b);
  }
  // Presses, moves in `steps` even steps and releases: a drag as a hand makes it.
  void drag(Point fromScreen, Point toScreen, MouseButton button = MouseButton::Left,
            int steps = 4);

  // One notch is 120, positive away from the user.
  void wheel(Point screen, int delta);

  // Keys and typed characters go to the active window.
  void key(Key key, bool shift = false);
  void key(KeyEvent key);
  void keyUp(KeyEvent key);
  // Alt pressed, the letter pressed with it, Alt released.
  void accessKey(char letter);
  // The active window loses the keyboard to a window of another program.
  void deactivate();
  void typeChar(char32_t ch);
  void typeText(std::u32string_view text);

  // Presses that no window of the program took: they act on what lies below.
  int pressesBelow() const { return pressesBelow_; }
  const std::vector<MessageBoxRecord>& messageBoxes() const { return boxes_; }
  void clearMessageBoxes() { boxes_.clear(); }

  // Windows from bottom to top; the topmost visible window at a screen point.
  std::vector<HeadlessWindow*> windows() const { return windows_; }
  HeadlessWindow* windowAt(Point screen) const;
  HeadlessWindow* activeWindow() const { return active_; }
  size_t runningTimers() const { return timers_.size(); }
  bool quitRequested() const { return quitRequested_; }

  static Point toScreen(const HeadlessWindow& w, Point client) {
    return {w.position().x + client.x, w.position().y + client.y};
  }

 private:
  friend class HeadlessWindow;
  struct Timer {
    uint32_t period;
    int64_t due;
    uint64_t order;
    std::function<void()> callback;
  };

  void addWindow(HeadlessWindow* w);
  void removeWindow(HeadlessWindow* w);
  void raise(HeadlessWindow* w);
  void windowShown(HeadlessWindow* w);
  void windowHidden(HeadlessWindow* w);
  void activate(HeadlessWindow* w);
  HeadlessWindow* visibleOwner(const HeadlessWindow* w) const;
  // Sends a leave to the window under the pointer when another window now covers it.
  void recheckPointerWindow();
  HeadlessWindow* pointerTarget(Point screen) const;
  HeadlessWindow* captureWindow() const;
  bool runOneTask();
  int nextWindowId() { return ++lastWindowId_; }

  int64_t now_ = 0;
  float scale_ = 1;
  std::map<TimerId, Timer> timers_;
  TimerId lastTimerId_ = 0;
  uint64_t timerOrder_ = 0;

  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;

  std::deque<std::function<void()>> modalScript_;
  int modalDepth_ = 0;
  int stalledModalLoops_ = 0;
  bool quitRequested_ = false;

  std::vector<HeadlessWindow*> windows_;  // bottom to top
  HeadlessWindow* active_ = nullptr;
  HeadlessWindow* underPointer_ = nullptr;
  Point cursor_{-10000, -10000};
  int buttonsDown_ = 0;
  int pressesBelow_ = 0;
  int lastWindowId_ = 0;
  std::vector<MessageBoxRecord> boxes_;
  std::vector<Rect> workAreas_;
  std::function<void(DesktopChange)> desktopChange_;
  Appearance appearance_;
};

}  // namespace tw::platform::headless
