#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/UiHost.h"

namespace tw::platform {

class Win32UiHost;
namespace win32 {
class WindowAccessibility;
}

// One frameless layered window showing a premultiplied image. Its alpha is the
// image's, so the system hit-tests it per pixel: where the image is fully
// transparent, the pointer acts on what lies below.
class Win32Window final : public HostWindow {
 public:
  Win32Window(Win32UiHost& host, const WindowOptions& options, WindowEvents& events, HWND owner);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  void present(const Bitmap& image) override;
  Point position() const override;
  void move(Point screen) override;
  Size size() const override { return size_; }
  float scale() const override { return scale_; }
  void show() override;
  void hide() override;
  bool visible() const override;
  void setEnabled(bool enabled) override;
  void setCursor(Cursor cursor) override;
  void showTooltip(const std::u32string& text, Point client) override;
  void hideTooltip() override;
  void setPointerCapture(bool capture) override;
  void bringToFront() override;
  void* nativeHandle() const override { return hwnd_; }
  void accessibleEvent(AccessibleEvent event, AccessibleId node) override;

  HWND hwnd() const { return hwnd_; }
  WindowEvents& events() { return events_; }

  static void registerClass();
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT handle(UINT msg, WPARAM wParam, LPARAM lParam);
  void pointerMoved(Point client);
  void pointerButton(Point client, MouseButton button, bool down, WPARAM keys);
  bool opaqueAt(Point client) const;
  void pointerLeft();
  void watchLeave();
  void forgetShownImage();
  void ensureTooltip();
  void dpiChanged(UINT dpi, const RECT& suggested);

  Win32UiHost& host_;
  WindowEvents& events_;
  HWND hwnd_ = nullptr;
  Size units_;  // the size the scene is laid out in
  float scale_ = 1;
  Size size_;  // device pixels
  // Where the next image goes: the rectangle the system suggested with a
  // new dpi, taken together with the image drawn for it.
  bool pendingPlace_ = false;
  POINT pendingOrigin_{};
  bool popup_ = false;
  bool tracking_ = false;     // TrackMouseEvent armed: a leave is due when the pointer goes
  bool inside_ = false;       // the scene has the pointer
  bool heldCapture_ = false;  // capture asked for by the scene, beyond the press
  char16_t highSurrogate_ = 0;
  HCURSOR cursor_ = nullptr;
  // Where the image last shown is not fully transparent: a flag a pixel, row by row.
  Size shownSize_;
  std::vector<bool> shownOpaque_;
  HWND tooltip_ = nullptr;
  std::wstring tooltipText_;
  // Made when the first assistive client asks (WM_GETOBJECT).
  std::unique_ptr<win32::WindowAccessibility> accessibility_;
};

}  // namespace tw::platform
