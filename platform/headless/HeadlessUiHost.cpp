/*
 * Simulates a desktop and its user-interface thread in memory, so that a test decides when time
 * passes and when input arrives. Injected input picks a window by capture, by pixel or, for keys,
 * by activation, and calls its WindowEvents handlers directly on the caller's stack. Windows join
 * the host's list in their constructor and leave it in their destructor, so the host must outlive
 * them. The mutex guards the post queue alone; the rest belongs to the test's thread. Handlers may
 * re-enter the host, which is why callbacks are copied or moved out before they run.
 */
#include "platform/headless/HeadlessUiHost.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tw::platform::headless {

// ---- HeadlessWindow ---------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessUiHost& host, const WindowOptions& options,
                               WindowEvents& events)
    : host_(host),
      options_(options),
      events_(events),
      id_(host.nextWindowId()),
      position_(options.position),
      scale_(host.screenScale()),
      size_(deviceSize(options.size, scale_)) {
  // Joins the top of the stack still hidden. The screen scale was read once above, so a later
  // setScale leaves this window as it is.
  host_.addWindow(this);
}

HeadlessWindow::~HeadlessWindow() { host_.removeWindow(this); }

void HeadlessWindow::present(const Bitmap& image) {
  image_ = image;
  ++presents_;
}

void HeadlessWindow::changeScale(float scale, std::optional<Point> suggested) {
  // Written as a negation so that NaN is refused along with zero and negative scales.
  if (!(scale > 0)) return;
  scale_ = scale;
  // Starts from the size in the options, not from size_, so that repeated changes do not compound.
  size_ = deviceSize(options_.size, scale_);
  if (suggested) position_ = *suggested;
  events_.onScaleChanged(scale_);
}

void HeadlessWindow::show() {
  if (visible_) return;
  visible_ = true;
  // visible_ is already set here, because the host's hit test skips hidden windows when it looks
  // for what now covers the pointer.
  host_.windowShown(this);
  if (AccessibleTree* tree = events_.accessibleTree())
    accessibleEvent(AccessibleEvent::Show, tree->accessibleRoot());
}

void HeadlessWindow::hide() {
  if (!visible_) return;
  // Must precede windowHidden: the hit test would otherwise still find this window and send it no
  // leave. capture_ stays set, but captureWindow skips hidden windows.
  visible_ = false;
  tooltip_.reset();
  host_.windowHidden(this);
  if (AccessibleTree* tree = events_.accessibleTree())
    accessibleEvent(AccessibleEvent::Hide, tree->accessibleRoot());
}

std::vector<RecordedNode> HeadlessWindow::accessibleTree() const {
  AccessibleTree* tree = events_.accessibleTree();
  return tree ? recordTree(*tree) : std::vector<RecordedNode>{};
}

void HeadlessWindow::showTooltip(const std::u32string& text, Point client) {
  tooltip_ = Tooltip{text, client};
  tooltipsShown_.push_back(text);
}

void HeadlessWindow::bringToFront() { host_.raise(this); }

void HeadlessWindow::activate() {
  if (visible_ && enabled_) host_.activate(this);
}

// Ids count from 1, so the handle is never null and differs between the windows of one host. It is
// a number to compare, not an address to follow.
void* HeadlessWindow::nativeHandle() const {
  return reinterpret_cast<void*>(static_cast<intptr_t>(id_));
}

// The right and bottom edges lie outside: a window at (100, 50) of size 200 x 100 takes (299, 149)
// but not (300, 149). The image may be smaller than the window, so its own bounds are tested
// before the pixel is read.
bool HeadlessWindow::takesInputAt(Point screen) const {
  if (!visible_) return false;
  int x = screen.x - position_.x;
  int y = screen.y - position_.y;
  if (x < 0 || y < 0 || x >= size_.width || y >= size_.height) return false;
  // Like a layered window: only the presented image's own pixels count.
  if (x >= image_.width || y >= image_.height) return false;
  return image_.alphaAt(x, y) != 0;
}

// ---- HeadlessUiHost ---------------------------------------------------------

HeadlessUiHost::HeadlessUiHost() = default;
HeadlessUiHost::~HeadlessUiHost() {
  // From here on, what workers that are still running post is dropped.
  closeDispatcher();
  // Posted work may own windows; it goes while the desktop still exists.
  std::deque<std::function<void()>> pending;
  {
    // Only the swap happens under the lock. The tasks die after its release, so a destructor that
    // posts does not lock a mutex its own thread holds.
    std::lock_guard lock(queueMutex_);
    pending.swap(queue_);
  }
  pending.clear();
  // windows_ is declared after modalScript_ and would be destroyed before it; a step that owns a
  // window has to go while removeWindow still has its list.
  modalScript_.clear();
}

std::unique_ptr<HostWindow> HeadlessUiHost::createWindow(const WindowOptions& options,
                                                         WindowEvents& events) {
  return std::make_unique<HeadlessWindow>(*this, options, events);
}

UiHost::TimerId HeadlessUiHost::startTimer(uint32_t periodMs, std::function<void()> callback) {
  // A period of 0 never fires (UiHost's contract): it stays due at no time.
  TimerId id = ++lastTimerId_;
  // With the clock at 100, a period of 50 is first due at 150.
  const int64_t due = periodMs == 0 ? INT64_MAX : now_ + periodMs;
  timers_[id] = Timer{periodMs, due, ++timerOrder_, std::move(callback)};
  return id;
}

void HeadlessUiHost::stopTimer(TimerId id) { timers_.erase(id); }

void HeadlessUiHost::changeDisplays(std::vector<Rect> areas) {
  // Stored before the handler runs, so that it reads the new areas from workAreas.
  workAreas_ = std::move(areas);
  // A copy: the handler may replace itself.
  if (auto handler = desktopChange_) handler(DesktopChange::Displays);
}

void HeadlessUiHost::resumeFromSleep() {
  if (auto handler = desktopChange_) handler(DesktopChange::Resumed);
}

void HeadlessUiHost::post(std::function<void()> task) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(task));
}

bool HeadlessUiHost::runOneTask() {
  std::function<void()> task;
  {
    // The lock ends before the task runs, so the task itself may post.
    std::lock_guard lock(queueMutex_);
    if (queue_.empty()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  task();
  return true;
}

void HeadlessUiHost::pump() {
  // A task that posts itself for ever is a fault of the program under test;
  // it is reported instead of hanging the test.
  for (int n = 0; runOneTask(); ++n) {
    // n is still 0 after the first task, so the exception comes after task 1,000,002.
    if (n > 1'000'000) throw std::logic_error("posted work never ends");
  }
}

// Looks for the earliest due timer afresh after each callback, since callbacks may start and stop
// timers. A negative `ms` counts as 0.
void HeadlessUiHost::advance(int64_t ms) {
  pump();
  const int64_t target = now_ + std::max<int64_t>(ms, 0);
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due > target) continue;
      if (next == timers_.end() || it->second.due < next->second.due ||
          (it->second.due == next->second.due && it->second.order < next->second.order))
        next = it;
    }
    if (next == timers_.end()) break;
    // During the callback the clock shows the due time, not the target: in advance(100) from 0, a
    // timer of period 50 started at 30 still fires at 80.
    now_ = std::max(now_, next->second.due);
    next->second.due += next->second.period;
    // Rescheduled before the callback, which may erase the entry. The new order puts the timer
    // behind others due at the same time: with A every 10 and B every 20, both started at 0,
    // advance(20) fires A, B, A.
    next->second.order = ++timerOrder_;
    // A copy: the callback may stop its own timer.
    auto callback = next->second.callback;
    callback();
    pump();
  }
  now_ = target;
  pump();
}

// Posted work runs before `done` is asked, and one scripted step runs per round. The Depth guard
// restores modalDepth_ on each way out, exceptions included.
void HeadlessUiHost::runModalLoop(const std::function<bool()>& done) {
  struct Depth {
    int& d;
    explicit Depth(int& v) : d(v) { ++d; }
    ~Depth() { --d; }
  } depth(modalDepth_);
  for (;;) {
    pump();
    if (done() || quitRequested_) return;
    if (modalScript_.empty()) {
      // Nothing left that could end the loop: return rather than hang the test.
      ++stalledModalLoops_;
      return;
    }
    auto step = std::move(modalScript_.front());
    // Removed before it runs, so that a nested loop opened by this step goes on with the following
    // one.
    modalScript_.pop_front();
    step();
  }
}

// Returns when quit is requested or the script is used up. The clock stands still here unless a
// step or task calls advance.
int HeadlessUiHost::run() {
  while (!quitRequested_) {
    pump();
    if (quitRequested_ || modalScript_.empty()) break;
    auto step = std::move(modalScript_.front());
    modalScript_.pop_front();
    step();
  }
  return 0;
}

void HeadlessUiHost::messageBox(const std::u32string& text, const std::u32string& caption,
                                BoxIcon icon, HostWindow* owner) {
  boxes_.push_back({text, caption, icon, owner});
}

// ---- windows ----------------------------------------------------------------

void HeadlessUiHost::addWindow(HeadlessWindow* w) { windows_.push_back(w); }

// The dying window gets neither onFocusLost nor onPointerLeave; only the host's pointers to it are
// reset.
void HeadlessUiHost::removeWindow(HeadlessWindow* w) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
  // Like Windows, a closing window hands the activation back to its owner.
  if (active_ == w) active_ = visibleOwner(w);
  if (underPointer_ == w) underPointer_ = nullptr;
}

HeadlessWindow* HeadlessUiHost::visibleOwner(const HeadlessWindow* w) const {
  // The owner is looked up among the living windows: it may be gone already.
  for (auto* candidate : windows_)
    if (candidate == w->options().owner && candidate->visible()) return candidate;
  return nullptr;
}

void HeadlessUiHost::raise(HeadlessWindow* w) {
  auto it = std::find(windows_.begin(), windows_.end(), w);
  if (it == windows_.end()) return;
  windows_.erase(it);
  windows_.push_back(w);
}

void HeadlessUiHost::windowShown(HeadlessWindow* w) {
  raise(w);
  // A popup leaves the activation, and with it the keyboard, where it was.
  if (!w->options().popup) activate(w);
  recheckPointerWindow();
}

void HeadlessUiHost::windowHidden(HeadlessWindow* w) {
  if (active_ == w) activate(visibleOwner(w));
  recheckPointerWindow();
}

// A null `w` means that no window of the program is active. active_ changes before the old window
// is told, so its handler sees the new state; the new window gets no event.
void HeadlessUiHost::activate(HeadlessWindow* w) {
  if (active_ == w) return;
  HeadlessWindow* old = active_;
  active_ = w;
  if (old) old->events().onFocusLost();
}

// Only takes the pointer away. The window now covering it hears nothing until the next
// movePointer.
void HeadlessUiHost::recheckPointerWindow() {
  if (!underPointer_) return;
  if (captureWindow() == underPointer_) return;
  if (windowAt(cursor_) == underPointer_) return;
  HeadlessWindow* old = underPointer_;
  underPointer_ = nullptr;
  old->events().onPointerLeave();
}

// Disabled windows count too: callers test enabled() afterwards, so such a window blocks those
// beneath it.
HeadlessWindow* HeadlessUiHost::windowAt(Point screen) const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->takesInputAt(screen)) return *it;
  return nullptr;
}

HeadlessWindow* HeadlessUiHost::captureWindow() const {
  for (auto* w : windows_)
    if (w->hasCapture() && w->visible()) return w;
  return nullptr;
}

HeadlessWindow* HeadlessUiHost::pointerTarget(Point screen) const {
  if (auto* c = captureWindow()) return c;
  return windowAt(screen);
}

// ---- input ------------------------------------------------------------------

void HeadlessUiHost::movePointer(Point screen) {
  pump();
  cursor_ = screen;
  HeadlessWindow* target = pointerTarget(screen);
  if (underPointer_ != target) {
    HeadlessWindow* old = underPointer_;
    underPointer_ = target;
    if (old) old->events().onPointerLeave();
  }
  // The leave handler may have closed windows; look again.
  target = pointerTarget(screen);
  // If the second lookup finds a different window, nobody gets this move; the next movePointer
  // enters that window.
  if (target && target == underPointer_ && target->enabled()) {
    target->events().onPointerMove(
        {screen.x - target->position().x, screen.y - target->position().y});
  }
  pump();
}

void HeadlessUiHost::press(Point screen, MouseButton button) {
  if (!(cursor_ == screen)) movePointer(screen);
  pump();
  HeadlessWindow* target = pointerTarget(screen);
  if (!target) {
    // The press lands on whatever lies below the program's windows, which
    // then becomes the active window.
    ++pressesBelow_;
    activate(nullptr);
    return;
  }
  if (!target->enabled()) return;  // a disabled window swallows the press
  // Activation comes first, so the previous window's onFocusLost runs before this onPointerDown.
  if (!target->options().popup) activate(target);
  ++buttonsDown_;
  target->events().onPointerDown({screen.x - target->position().x, screen.y - target->position().y},
                                 button);
  pump();
}

void HeadlessUiHost::release(Point screen, MouseButton button) {
  if (!(cursor_ == screen)) movePointer(screen);
  pump();
  // A press below the windows or on a disabled one was not counted, so its release must not take
  // the count under 0.
  buttonsDown_ = std::max(0, buttonsDown_ - 1);
  HeadlessWindow* target = pointerTarget(screen);
  if (!target || !target->enabled()) return;
  target->events().onPointerUp({screen.x - target->position().x, screen.y - target->position().y},
                               button);
  pump();
}

void HeadlessUiHost::click(Point screen, MouseButton button) {
  press(screen, button);
  release(screen, button);
}

void HeadlessUiHost::drag(Point from, Point to, MouseButton button, int steps) {
  press(from, button);
  steps = std::max(steps, 1);
  Point at = from;
  for (int i = 1; i <= steps; ++i) {
    // Multiplies before dividing, so the last step lands exactly on `to`: from 0 to 10 in 4 steps
    // gives 2, 5, 7, 10.
    at = {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
    movePointer(at);
  }
  release(at, button);
}

void HeadlessUiHost::key(Key k, bool shift) { key(KeyEvent{k, shift}); }

void HeadlessUiHost::key(KeyEvent k) {
  // Posted work may change the active window, so it runs before the key finds its receiver.
  pump();
  if (active_ && active_->enabled()) active_->events().onKeyDown(k);
  pump();
}

void HeadlessUiHost::keyUp(KeyEvent k) {
  pump();
  if (active_ && active_->enabled()) active_->events().onKeyUp(k);
  pump();
}

void HeadlessUiHost::accessKey(char letter) {
  KeyEvent alt{Key::Alt};
  alt.alt = true;
  key(alt);
  KeyEvent press{Key::Other};
  press.alt = true;
  press.letter = letter;
  key(press);
  // Each of the three events looks up the active window anew, so the release may reach another
  // window than the press.
  keyUp(KeyEvent{Key::Alt});
}

void HeadlessUiHost::setAppearance(const Appearance& appearance) {
  if (appearance == appearance_) return;
  appearance_ = appearance;
  // A copy: a window may close while it redraws.
  const std::vector<HeadlessWindow*> all = windows_;
  // The copied pointers are only compared until the live list confirms them; a window destroyed by
  // an earlier handler is skipped.
  for (HeadlessWindow* w : all)
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end())
      w->events().onAppearanceChanged();
  pump();
}

void HeadlessUiHost::deactivate() { activate(nullptr); }

void HeadlessUiHost::typeChar(char32_t ch) {
  pump();
  if (active_ && active_->enabled()) active_->events().onChar(ch);
  pump();
}

void HeadlessUiHost::wheel(Point screen, int delta) {
  if (!(cursor_ == screen)) movePointer(screen);
  // The wheel goes to the window at the point, active or not, and does not activate it.
  HeadlessWindow* target = pointerTarget(screen);
  if (target && target->enabled())
    target->events().onWheel({screen.x - target->position().x, screen.y - target->position().y},
                             delta);
  pump();
}

void HeadlessUiHost::typeText(std::u32string_view text) {
  // Each character is delivered separately, so a handler that moves the activation sends the rest
  // of the text elsewhere.
  for (char32_t ch : text) typeChar(ch);
}

}  // namespace tw::platform::headless
