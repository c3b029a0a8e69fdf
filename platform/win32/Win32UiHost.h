#pragma once

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UiHost.h"

namespace tw::platform {

class Win32Window;

// The user-interface thread of the Windows program. It owns the hidden
// application-level window (the title that a second copy looks for, the owner
// of every host window) and a message-only window that carries the timers and
// the tasks that workers post.
class Win32UiHost final : public UiHost {
 public:
  // Creates the application window with this title. Call on the thread that
  // will run the message loop.
  explicit Win32UiHost(const std::u32string& applicationTitle);
  ~Win32UiHost() override;
  Win32UiHost(const Win32UiHost&) = delete;
  Win32UiHost& operator=(const Win32UiHost&) = delete;

  std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                           WindowEvents& events) override;
  TimerId startTimer(uint32_t periodMs, std::function<void()> callback) override;
  void stopTimer(TimerId id) override;
  int64_t nowMs() const override;
  void post(std::function<void()> task) override;
  void runModalLoop(const std::function<bool()>& done) override;
  int run() override;
  void quit() override;
  void messageBox(const std::u32string& text, const std::u32string& caption, BoxIcon icon,
                  HostWindow* owner) override;
  Point cursorPosition() const override;
  std::vector<Rect> workAreas() const override;
  void setDesktopChangeHandler(std::function<void(DesktopChange)> handler) override {
    desktopChange_ = std::move(handler);
  }
  Appearance appearance() const override { return appearance_; }

  HWND applicationWindow() const { return appWindow_; }

  // An error that escapes a handler must not unwind through the system's
  // frames: every callback runs under a guard that hands it to this handler
  // (by default a stop box with the error's text, which is GBK).
  void setErrorHandler(std::function<void(const std::exception&)> handler) {
    errorHandler_ = std::move(handler);
  }
  void guard(const std::function<void()>& action);

  // WM_HOTKEY to any host window runs this, whatever key the message carries.
  void setHotKeyHandler(std::function<void()> handler) { hotKeyHandler_ = std::move(handler); }

  // Dispatches every message waiting in the queue, then returns. A quit
  // request found there is put back for the main loop.
  void processWaitingMessages();

 private:
  friend class Win32Window;
  struct Timer {
    uint32_t periodMs = 0;
    std::shared_ptr<std::function<void()>> callback;
  };

  static LRESULT CALLBACK appWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK messageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void runPostedTasks();
  void runTimer(UINT_PTR id);
  void forwardActivation();
  void windowCreated(Win32Window* window, bool topLevel);
  void windowDestroyed(Win32Window* window);
  void onHotKey();
  void onDesktopChange(DesktopChange change);
  // Reads the animation and contrast settings; tells every window when they changed.
  void readAppearance();

  HWND appWindow_ = nullptr;
  HWND messageWindow_ = nullptr;
  Win32Window* mainWindow_ = nullptr;  // the first window made without an owner
  std::vector<Win32Window*> windows_;  // every live host window, for settings changes
  Appearance appearance_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  std::mutex postLock_;
  std::deque<std::function<void()>> posted_;
  std::function<void(const std::exception&)> errorHandler_;
  std::function<void()> hotKeyHandler_;
  std::function<void(DesktopChange)> desktopChange_;
};

}  // namespace tw::platform
