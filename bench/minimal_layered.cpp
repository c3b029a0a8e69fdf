// The smallest program that shows what the widget shows: one frameless
// per-pixel-alpha window of the widget's size, drawn once with
// UpdateLayeredWindow, then a message loop that waits. bench/footprint.sh
// starts it beside TolvaneWeather.exe, built with the same toolchain and
// options, and compares the time to the first drawn window and the resident
// memory after an idle minute. A close request (WM_CLOSE) ends it.

#include <windows.h>

#include <cstdint>

namespace {

constexpr int kWidth = 291;
constexpr int kHeight = 312;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A dark panel at 90 % opacity, premultiplied, as UpdateLayeredWindow wants it.
bool present(HWND window) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool shown = false;
  if (bitmap && bits) {
    auto* pixels = static_cast<std::uint32_t*>(bits);
    const std::uint32_t alpha = 230, grey = 0x1A * alpha / 255;
    for (int i = 0; i < kWidth * kHeight; ++i)
      pixels[i] = alpha << 24 | grey << 16 | grey << 8 | grey;
    HGDIOBJ old = SelectObject(memory, bitmap);
    POINT origin{400, 300}, source{0, 0};
    SIZE size{kWidth, kHeight};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    shown = UpdateLayeredWindow(window, screen, &origin, &size, memory, &source, 0, &blend,
                                ULW_ALPHA) != FALSE;
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shown;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = L"MinimalLayered";
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window =
      CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"MinimalLayered", L"MinimalLayered",
                      WS_POPUP, 400, 300, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (!window || !present(window)) return 1;
  // Shown active, as the widget's window is: under Wine the first window of
  // a thread to take the keyboard focus sets up COM for the input method
  // (ole32 and what it loads, about 1.9 MB in the 32-bit build), a cost
  // of every program with a focused window, not the widget's own.
  ShowWindow(window, SW_SHOW);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
