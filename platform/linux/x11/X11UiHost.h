#pragma once

#include <xcb/xcb.h>

#include <bitset>
#include <csignal>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UiHost.h"
#include "platform/linux/session/EventLoop.h"
#include "platform/linux/session/SleepWatch.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace tw::platform::x11 {

class X11Window;
namespace atspi {
class Bridge;
class HostTree;
}  // namespace atspi

// The atoms the host and its windows use, interned once at start.
struct Atoms {
  xcb_atom_t wmProtocols, wmDeleteWindow, wmState, wmTransientFor, utf8String, netWmName,
      netWmWindowType, netWmWindowTypeDock, netWmWindowTypeDialog, netWmWindowTypeTooltip,
      netWmWindowTypePopupMenu, netWmState, netWmStateBelow, netWmStateSticky,
      netWmStateSkipTaskbar, netWmStateSkipPager, netWmStateModal, netActiveWindow, netWorkarea,
      netCurrentDesktop, netWmPid, motifWmHints, resourceManager, xsettingsSelection,
      xsettingsSettings, compositorSelection, activateSelection, activateMessage, netWmDesktop,
      windowManagerSelection;
};

// The user-interface thread of the X11 program: one xcb connection read by
// the shared Linux event loop (platform/linux/session), which also carries
// the posted work, the signals, the sleep watch and the program's own timers
// as the poll's time-out. Nothing else wakes the program: idle means asleep
// until the next timer of the program is due.
class X11UiHost final : public UiHost {
 public:
  // Connects to $DISPLAY. connected() tells whether that worked.
  explicit X11UiHost(const std::u32string& applicationTitle);
  ~X11UiHost() override;
  X11UiHost(const X11UiHost&) = delete;
  X11UiHost& operator=(const X11UiHost&) = delete;

  bool connected() const { return connection_ != nullptr; }

  std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                           WindowEvents& events) override;
  TimerId startTimer(uint32_t periodMs, std::function<void()> callback) override;
  void stopTimer(TimerId id) override;
  int64_t nowMs() const override;
  void post(std::function<void()> task) override;
  void runModalLoop(const std::function<bool()>& done) override;
  int run() override;
  void quit() override { loop_.quit(); }
  void messageBox(const std::u32string& text, const std::u32string& caption, BoxIcon icon,
                  HostWindow* owner) override;
  Point cursorPosition() const override;
  std::vector<Rect> workAreas() const override;
  void setDesktopChangeHandler(std::function<void(DesktopChange)> handler) override {
    desktopChange_ = std::move(handler);
  }
  Appearance appearance() const override { return appearance_; }

  // The host draws no text of its own: the program supplies the message box
  // (run modally through this host) and the tooltip's image.
  using MessageBoxRunner = std::function<void(
      const std::u32string& text, const std::u32string& caption, BoxIcon icon, HostWindow* owner)>;
  void setMessageBoxRunner(MessageBoxRunner runner) { messageBoxRunner_ = std::move(runner); }
  using TooltipPainter = std::function<Bitmap(const std::u32string& text, float scale)>;
  void setTooltipPainter(TooltipPainter painter) { tooltipPainter_ = std::move(painter); }
  const TooltipPainter& tooltipPainter() const { return tooltipPainter_; }

  // Every callback runs under this guard; by default an escaping error is
  // written to stderr.
  void setErrorHandler(std::function<void(const std::exception&)> handler) {
    errorHandler_ = std::move(handler);
  }
  void guard(const std::function<void()>& action);

  // A request to end the program (SIGTERM, SIGINT, a second close) runs the
  // main window's close request; the end of the session (SIGHUP) ends the
  // process at once, without it.
  void handleTerminationSignals();

  // ---- for the windows and the desktop services
  xcb_connection_t* connection() const { return connection_; }
  xcb_screen_t* screen() const { return screen_; }
  int screenNumber() const { return screenNumber_; }
  const Atoms& atoms() const { return atoms_; }
  xcb_visualid_t argbVisual() const { return visual_; }
  xcb_colormap_t colormap() const { return colormap_; }
  uint8_t depth() const { return depth_; }
  bool hasShape() const { return hasShape_; }
  bool compositing() const { return compositing_; }
  float scale() const { return scale_; }
  uint32_t lastEventTime() const { return lastTime_; }
  xcb_window_t applicationWindow() const { return appWindow_; }
  X11Window* mainWindow() const { return mainWindow_; }
  xkb_keymap* keymap() const { return keymap_; }
  xkb_state* keyState() const { return keyState_; }
  // Key presses on the root window (the grabbed hotkey) go here.
  void setRootKeyHandler(std::function<void(xcb_keycode_t, uint16_t)> handler) {
    rootKey_ = std::move(handler);
  }
  // The bring-to-front that a second copy of the program asks for.
  void forwardActivation();
  void keysHeldAtFocus(const xcb_focus_in_event_t& event);
  // The program's window with the keyboard focus (0: none), told to
  // assistive clients as the active window.
  xcb_window_t focusedWindow() const { return focusedWindow_; }
  void focusMoved(const xcb_focus_in_event_t& event, bool in);
  void windowDestroyed(X11Window* window);
  const std::map<xcb_window_t, X11Window*>& windows() const { return windows_; }
  // A window's accessible tree changed: told to assistive clients when any listen.
  void accessibleEvent(AccessibleEvent event, AccessibleId node);
  // A window was mapped or unmapped: its tree comes to or leaves the application's.
  void windowShown(X11Window& window, bool shown);
  // The largest image part one request may carry, in bytes.
  uint32_t maxRequestBytes() const { return maxRequestBytes_; }
  // A descriptor the loop also waits on: `onReadable` runs on this thread
  // when it can be read or has hung up. One handler a descriptor.
  void watchFd(int fd, std::function<void()> onReadable) {
    loop_.watchFd(fd, std::move(onReadable));
  }
  void unwatchFd(int fd) { loop_.unwatchFd(fd); }

 private:
  // The X connection as the loop's source of events.
  class Connection final : public linux_session::EventLoop::Source {
   public:
    explicit Connection(X11UiHost& host) : host_(host) {}
    bool dispatch() override;
    bool prepareWait() override;
    int fd() const override;

   private:
    X11UiHost& host_;
  };

  void internAtoms();
  void setupKeyboard();
  void readScale();
  // Gtk/EnableAnimations of the XSETTINGS blob; tells every window of a change.
  void readAnimations(std::string_view xsettingsBlob);
  void checkCompositor();
  void handleEvent(xcb_generic_event_t* event);
  void onDesktopChange(DesktopChange change);
  void activeWindowChanged();
  X11Window* windowOf(xcb_window_t id) const;

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screenNumber_ = 0;
  Atoms atoms_{};
  xcb_visualid_t visual_ = 0;
  xcb_colormap_t colormap_ = 0;
  uint8_t depth_ = 24;
  bool hasShape_ = false;
  uint8_t xfixesEvent_ = 0;
  bool hasXfixes_ = false;
  uint8_t randrEvent_ = 0;
  bool hasRandr_ = false;
  bool compositing_ = false;
  float scale_ = 1;
  Appearance appearance_;  // XSETTINGS Gtk/EnableAnimations
  uint32_t lastTime_ = 0;
  uint32_t maxRequestBytes_ = 262140;
  xcb_window_t appWindow_ = 0;
  xcb_window_t xsettingsOwner_ = 0;
  xkb_context* xkbContext_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* keyState_ = nullptr;
  int32_t keyboardDevice_ = -1;
  // Keys already down when one of the windows took the focus: their presses
  // (auto-repeats of a press another window had) act on nothing until the
  // key is let go. Known only with XKB's detectable auto-repeat.
  bool detectableRepeat_ = false;
  std::bitset<256> staleKeys_;
  xcb_window_t focusedWindow_ = 0;
  // A focus told while its window was not yet active: (window, node).
  std::pair<xcb_window_t, AccessibleId> heldFocus_{};
  linux_session::EventLoop loop_;
  Connection source_{*this};
  std::unique_ptr<linux_session::SleepWatch> sleep_;
  bool closeRequested_ = false;
  std::map<xcb_window_t, X11Window*> windows_;
  X11Window* mainWindow_ = nullptr;
  std::function<void(const std::exception&)> errorHandler_;
  std::function<void(DesktopChange)> desktopChange_;
  std::function<void(xcb_keycode_t, uint16_t)> rootKey_;
  MessageBoxRunner messageBoxRunner_;
  TooltipPainter tooltipPainter_;
  // Assistive technology (AT-SPI2): at rest only a watch on the session bus.
  std::unique_ptr<atspi::HostTree> accessibleTree_;
  std::unique_ptr<atspi::Bridge> accessibility_;

  friend class X11Window;
};

}  // namespace tw::platform::x11
