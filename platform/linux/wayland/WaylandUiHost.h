#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "platform/linux/session/EventLoop.h"
#include "platform/linux/session/SleepWatch.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct wl_output;
struct wl_surface;
struct wl_cursor_theme;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct xdg_activation_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace tw::platform::wayland {

class WaylandWindow;

// The user-interface thread of the program in a Wayland session: one
// connection to the compositor read by the shared Linux event loop. The
// widget is a layer surface (wlr-layer-shell) on the bottom layer, the
// dialogs xdg toplevels, the drop-down lists xdg popups. Chosen at start only
// where the compositor offers wlr-layer-shell (usable()).
class WaylandUiHost final : public UiHost {
 public:
  explicit WaylandUiHost(const std::u32string& applicationTitle);
  ~WaylandUiHost() override;
  WaylandUiHost(const WaylandUiHost&) = delete;
  WaylandUiHost& operator=(const WaylandUiHost&) = delete;

  // Connected, and the compositor offers what the widget needs.
  bool usable() const;

  std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                           WindowEvents& events) override;
  TimerId startTimer(uint32_t periodMs, std::function<void()> callback) override;
  void stopTimer(TimerId id) override { loop_.stopTimer(id); }
  int64_t nowMs() const override { return loop_.now(); }
  void post(std::function<void()> task) override { loop_.post(std::move(task)); }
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

  using MessageBoxRunner = std::function<void(
      const std::u32string& text, const std::u32string& caption, BoxIcon icon, HostWindow* owner)>;
  void setMessageBoxRunner(MessageBoxRunner runner) { messageBoxRunner_ = std::move(runner); }
  using TooltipPainter = std::function<Bitmap(const std::u32string& text, float scale)>;
  void setTooltipPainter(TooltipPainter painter) { tooltipPainter_ = std::move(painter); }
  const TooltipPainter& tooltipPainter() const { return tooltipPainter_; }
  // The pointer's shape over the program's surfaces, by its name in the
  // cursor theme (left_ptr, hand2); kept when the theme has none.
  void setCursor(const char* name);
  void setErrorHandler(std::function<void(const std::exception&)> handler) {
    errorHandler_ = std::move(handler);
  }
  void guard(const std::function<void()>& action);
  void handleTerminationSignals();
  void watchFd(int fd, std::function<void()> onReadable) {
    loop_.watchFd(fd, std::move(onReadable));
  }
  void unwatchFd(int fd) { loop_.unwatchFd(fd); }

  // The scale new windows start at: the first output's.
  float scale() const { return static_cast<float>(outputScale_); }
  // The bring-to-front that a second copy of the program asks for.
  void forwardActivation();

  // ---- for the windows
  wl_display* display() const { return display_; }
  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  xdg_wm_base* wmBase() const { return wmBase_; }
  zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
  uint32_t layerShellVersion() const { return layerShellVersion_; }
  wp_viewporter* viewporter() const { return viewporter_; }
  wp_fractional_scale_manager_v1* fractionalScale() const { return fractionalScale_; }
  int outputScale(wl_output* output) const;
  uint32_t lastSerial() const { return lastSerial_; }
  // wlroots compositors (sway, Hyprland: known by their zwlr_ globals beside
  // layer-shell) give pointer positions relative to where the surface was
  // when the button went down, for as long as it is held.
  bool pointerRelativeToPress() const { return wlroots_; }
  wl_seat* seat() const { return seat_; }
  void windowCreated(WaylandWindow* window);
  void windowDestroyed(WaylandWindow* window);
  WaylandWindow* mainWindow() const { return mainWindow_; }
  void flush();

 private:
  struct Output {
    wl_output* output = nullptr;
    uint32_t name = 0;
    int scale = 1;
    int width = 0, height = 0;  // the current mode, device pixels
  };
  class Connection final : public linux_session::EventLoop::Source {
   public:
    explicit Connection(WaylandUiHost& host) : host_(host) {}
    bool dispatch() override;
    bool prepareWait() override;
    void afterWait(bool readable) override;
    int fd() const override;

   private:
    WaylandUiHost& host_;
    bool reading_ = false;
  };

  // The listeners' entry points (plain functions: libwayland calls them).
  static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
  static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
  void bindSeat(wl_seat* seat);
  void seatCapabilities(uint32_t capabilities);
  void keymap(int fd, uint32_t size);
  void key(uint32_t key, bool pressed);
  WaylandWindow* windowOf(wl_surface* surface) const;
  void onDesktopChange(DesktopChange change);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  uint32_t layerShellVersion_ = 0;
  bool wlroots_ = false;
  wp_viewporter* viewporter_ = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
  std::vector<Output> outputs_;
  int outputScale_ = 1;
  xkb_context* xkbContext_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* keyState_ = nullptr;
  uint32_t lastSerial_ = 0;
  WaylandWindow* pointerWindow_ = nullptr;
  Point pointerAt_;
  WaylandWindow* keyboardWindow_ = nullptr;
  std::map<wl_surface*, WaylandWindow*> windows_;
  WaylandWindow* mainWindow_ = nullptr;
  bool closeRequested_ = false;

  linux_session::EventLoop loop_;
  Connection source_{*this};
  std::unique_ptr<linux_session::SleepWatch> sleep_;
  std::function<void(const std::exception&)> errorHandler_;
  std::function<void(DesktopChange)> desktopChange_;
  MessageBoxRunner messageBoxRunner_;
  TooltipPainter tooltipPainter_;
  // The cursor theme, loaded at the first pointer entry.
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;
  const char* cursorName_ = "left_ptr";
  uint32_t enterSerial_ = 0;
  void showCursor();

  friend class WaylandWindow;
  friend struct Listeners;
};

}  // namespace tw::platform::wayland
