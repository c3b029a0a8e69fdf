#include "platform/win32/Win32UiHost.h"

#include <algorithm>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Window.h"

namespace tw::platform {

namespace {

constexpr wchar_t kAppClass[] = L"TolvaneWeatherApplication";
constexpr wchar_t kMessageClass[] = L"TolvaneWeatherMessages";
constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT kForwardActivation = WM_APP + 2;
// Vista's setting, missing from older headers.
constexpr UINT kGetClientAreaAnimation = 0x1042;  // SPI_GETCLIENTAREAANIMATION

uint32_t systemColour(int index) {
  const COLORREF c = GetSysColor(index);
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
         (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

Appearance systemAppearance() {
  Appearance a;
  BOOL animate = TRUE;
  // A system that does not know the setting animates.
  if (SystemParametersInfoW(kGetClientAreaAnimation, 0, &animate, 0)) a.animations = animate != 0;
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0))
    a.highContrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
  if (a.highContrast) {
    a.window = systemColour(COLOR_WINDOW);
    a.windowText = systemColour(COLOR_WINDOWTEXT);
    a.highlight = systemColour(COLOR_HIGHLIGHT);
    a.highlightText = systemColour(COLOR_HIGHLIGHTTEXT);
    a.grayText = systemColour(COLOR_GRAYTEXT);
  }
  return a;
}

void registerClasses() {
  static bool registered = false;
  if (registered) return;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW app{};
  app.cbSize = sizeof app;
  app.lpfnWndProc = DefWindowProcW;  // replaced per window once the host pointer is stored
  app.hInstance = instance;
  app.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  app.lpszClassName = kAppClass;
  RegisterClassExW(&app);
  WNDCLASSEXW messages{};
  messages.cbSize = sizeof messages;
  messages.lpfnWndProc = DefWindowProcW;
  messages.hInstance = instance;
  messages.lpszClassName = kMessageClass;
  RegisterClassExW(&messages);
  registered = true;
}

Win32UiHost* hostOf(HWND hwnd) {
  return reinterpret_cast<Win32UiHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

BOOL CALLBACK addWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto& areas = *reinterpret_cast<std::vector<Rect>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const Rect area{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    // The primary monitor first, the others in the system's order.
    if (info.dwFlags & MONITORINFOF_PRIMARY)
      areas.insert(areas.begin(), area);
    else
      areas.push_back(area);
  }
  return TRUE;
}

UINT iconFlag(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Stop:
      return MB_ICONSTOP;
    case BoxIcon::Error:
      return MB_ICONERROR;
    case BoxIcon::Information:
      return MB_ICONINFORMATION;
  }
  return 0;
}

}  // namespace

Win32UiHost::Win32UiHost(const std::u32string& applicationTitle) {
  registerClasses();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::wstring title = win32::toWide(applicationTitle);
  // A second copy finds the first by this window's title, so it is set at creation.
  appWindow_ = CreateWindowExW(0, kAppClass, title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, nullptr);
  appearance_ = systemAppearance();
  messageWindow_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   instance, nullptr);
  for (HWND hwnd : {appWindow_, messageWindow_}) {
    if (!hwnd) continue;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(
        hwnd, GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(hwnd == appWindow_ ? &appWindowProc : &messageWindowProc));
  }
}

Win32UiHost::~Win32UiHost() {
  // From here on, what workers that are still running post is dropped.
  closeDispatcher();
  for (auto& [id, timer] : timers_) KillTimer(messageWindow_, static_cast<UINT_PTR>(id));
  for (HWND hwnd : {messageWindow_, appWindow_}) {
    if (!hwnd) continue;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    DestroyWindow(hwnd);
  }
}

void Win32UiHost::guard(const std::function<void()>& action) {
  try {
    action();
    return;
  } catch (const std::exception& e) {
    if (errorHandler_) {
      try {
        errorHandler_(e);
      } catch (...) {
      }
      return;
    }
    MessageBoxW(appWindow_, win32::gbkToWide(e.what()).c_str(), L"", MB_OK | MB_ICONSTOP);
  } catch (...) {
    MessageBoxW(appWindow_, L"Unknown error", L"", MB_OK | MB_ICONSTOP);
  }
}

std::unique_ptr<HostWindow> Win32UiHost::createWindow(const WindowOptions& options,
                                                      WindowEvents& events) {
  HWND owner = appWindow_;
  if (options.owner) owner = static_cast<HWND>(options.owner->nativeHandle());
  auto window = std::make_unique<Win32Window>(*this, options, events, owner);
  windowCreated(window.get(), options.owner == nullptr && !options.popup);
  return window;
}

void Win32UiHost::windowCreated(Win32Window* window, bool topLevel) {
  if (topLevel && !mainWindow_) mainWindow_ = window;
  windows_.push_back(window);
}

void Win32UiHost::windowDestroyed(Win32Window* window) {
  if (mainWindow_ == window) mainWindow_ = nullptr;
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void Win32UiHost::readAppearance() {
  const Appearance now = systemAppearance();
  if (now == appearance_) return;
  appearance_ = now;
  // A copy: a window may close while it redraws.
  const std::vector<Win32Window*> all = windows_;
  for (Win32Window* w : all) {
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) continue;
    guard([&] { w->events().onAppearanceChanged(); });
  }
}

void Win32UiHost::onHotKey() {
  if (hotKeyHandler_) hotKeyHandler_();
}

UiHost::TimerId Win32UiHost::startTimer(uint32_t periodMs, std::function<void()> callback) {
  TimerId id = nextTimer_++;
  timers_[id] = Timer{periodMs, std::make_shared<std::function<void()>>(std::move(callback))};
  // SetTimer would round a period of 0 up to its minimum; such a timer never fires.
  if (periodMs > 0) SetTimer(messageWindow_, static_cast<UINT_PTR>(id), periodMs, nullptr);
  return id;
}

void Win32UiHost::stopTimer(TimerId id) {
  if (timers_.erase(id) != 0) KillTimer(messageWindow_, static_cast<UINT_PTR>(id));
}

void Win32UiHost::runTimer(UINT_PTR id) {
  auto it = timers_.find(static_cast<TimerId>(id));
  if (it == timers_.end()) {
    KillTimer(messageWindow_, id);
    return;
  }
  // Held by a copy, so a callback that stops its own timer stays alive while it runs.
  auto callback = it->second.callback;
  guard(*callback);
}

int64_t Win32UiHost::nowMs() const { return static_cast<int64_t>(GetTickCount64()); }

void Win32UiHost::post(std::function<void()> task) {
  {
    std::lock_guard lock(postLock_);
    posted_.push_back(std::move(task));
  }
  PostMessageW(messageWindow_, kRunPosted, 0, 0);
}

void Win32UiHost::runPostedTasks() {
  // One task at a time: a task that runs a nested loop lets the later ones
  // run inside it, still in their order.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(postLock_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    guard(task);
  }
}

void Win32UiHost::runModalLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The program is ending: leave the quit request for the main loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (got < 0) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int Win32UiHost::run() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got < 0) return 1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void Win32UiHost::quit() { PostQuitMessage(0); }

void Win32UiHost::processWaitingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32UiHost::messageBox(const std::u32string& text, const std::u32string& caption,
                             BoxIcon icon, HostWindow* owner) {
  HWND parent = owner ? static_cast<HWND>(owner->nativeHandle()) : appWindow_;
  MessageBoxW(parent, win32::toWide(text).c_str(), win32::toWide(caption).c_str(),
              MB_OK | iconFlag(icon));
}

Point Win32UiHost::cursorPosition() const {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

std::vector<Rect> Win32UiHost::workAreas() const {
  std::vector<Rect> areas;
  EnumDisplayMonitors(nullptr, nullptr, &addWorkArea, reinterpret_cast<LPARAM>(&areas));
  return areas;
}

void Win32UiHost::onDesktopChange(DesktopChange change) {
  // A copy: the handler may replace itself.
  if (auto handler = desktopChange_) guard([&] { handler(change); });
}

void Win32UiHost::forwardActivation() {
  if (!mainWindow_ || !mainWindow_->hwnd()) return;
  // While a dialog runs modally the widget is disabled; the dialog takes the activation then.
  HWND target = GetLastActivePopup(mainWindow_->hwnd());
  if (!target || !IsWindowVisible(target) || !IsWindowEnabled(target)) target = mainWindow_->hwnd();
  if (target == mainWindow_->hwnd()) mainWindow_->bringToFront();
  SetForegroundWindow(target);
}

LRESULT CALLBACK Win32UiHost::appWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Win32UiHost* host = hostOf(hwnd);
  if (!host) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_ACTIVATE:
      // The application window is never seen: what activates it (a second copy
      // of the program, the task switcher) means the widget.
      if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(hwnd, kForwardActivation, 0, 0);
      return 0;
    case kForwardActivation:
      host->forwardActivation();
      return 0;
    case WM_CLOSE:
      if (host->mainWindow_) host->guard([&] { host->mainWindow_->events().onCloseRequest(); });
      return 0;
    case WM_HOTKEY:
      host->guard([&] { host->onHotKey(); });
      return 0;
    // Broadcasts reach every top-level window, this hidden one included; the
    // widget window ignores them, so each change is told once.
    case WM_DISPLAYCHANGE:
      host->onDesktopChange(DesktopChange::Displays);
      return 0;
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETWORKAREA) host->onDesktopChange(DesktopChange::Displays);
      // Animation and high contrast come as settings changes of their own.
      host->readAppearance();
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SYSCOLORCHANGE:
      host->readAppearance();
      return 0;
    case WM_POWERBROADCAST:
      // The automatic resume comes after every wake-up, with or without a user at the machine.
      if (wParam == PBT_APMRESUMEAUTOMATIC) host->onDesktopChange(DesktopChange::Resumed);
      return TRUE;
    case WM_ENDSESSION:
      // Logging off or shutting down ends the program here and now, without
      // the close handler: the position of this run is not recorded, and
      // nothing may run after the system has been told the session can end.
      if (wParam) ExitProcess(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK Win32UiHost::messageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Win32UiHost* host = hostOf(hwnd);
  if (!host) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case kRunPosted:
      host->runPostedTasks();
      return 0;
    case WM_TIMER:
      host->runTimer(wParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace tw::platform
