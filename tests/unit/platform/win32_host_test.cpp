// The Windows host and desktop services, run in the real system (or Wine).
#ifdef _WIN32

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Desktop.h"
#include "platform/win32/Win32UiHost.h"

namespace tw::platform {
namespace {

// Ignores the pointer and counts close requests, which is all that most windows here need.
class NullEvents final : public WindowEvents {
 public:
  void onPointerMove(Point) override {}
  void onPointerDown(Point, MouseButton) override {}
  void onPointerUp(Point, MouseButton) override {}
  void onPointerLeave() override {}
  void onCloseRequest() override { ++closeRequests; }
  int closeRequests = 0;
};

// Wine without an X display makes no top-level windows; those tests then
// skip here and run in the end-to-end harness, which has a display.
#define REQUIRE_WINDOWS() \
  if (!host.applicationWindow()) GTEST_SKIP() << "no display for top-level windows"

// Gives each test a fresh host and event sink. Windows made in a test body are locals there, so
// they are destroyed before both, as they must be while they refer to them.
class Win32HostTest : public testing::Test {
 protected:
  Win32UiHost host{U"Tolvane test host"};
  NullEvents events;

  // Makes a window at the place and size the tests below compare against. Its events go to the
  // fixture's shared sink, so requests from several windows add up in one counter.
  std::unique_ptr<HostWindow> makeWindow(HostWindow* owner = nullptr, bool popup = false) {
    WindowOptions options;
    options.caption = U"FormMain";
    options.size = {291, 312};
    options.position = {40, 30};
    options.owner = owner;
    options.popup = popup;
    return host.createWindow(options, events);
  }
};

TEST_F(Win32HostTest, TimerFiresUntilItsCallbackStopsIt) {
  int fired = 0;
  UiHost::TimerId id = 0;
  // The callback captures id by reference: the value is assigned only when startTimer returns, and
  // the callback reads it later, from within the loop.
  id = host.startTimer(5, [&] {
    if (++fired == 3) host.stopTimer(id);
  });
  host.runModalLoop([&] { return fired >= 3; });
  EXPECT_EQ(fired, 3);
}

TEST_F(Win32HostTest, TimerWithPeriodZeroNeverFires) {
  int zero = 0, other = 0;
  host.startTimer(0, [&] { ++zero; });
  host.startTimer(5, [&] { ++other; });
  // The second timer bounds the wait: its three periods give the zero timer ample chance to fire
  // wrongly.
  host.runModalLoop([&] { return other >= 3; });
  EXPECT_EQ(zero, 0);
}

// Only the order within one posting thread is promised, so each thread has its own list and the
// interleaving of the two is not checked. The tasks run on the thread that runs the loop, which is
// why the lists need no lock.
TEST_F(Win32HostTest, PostedTasksRunInOrderPerThread) {
  constexpr int kPerThread = 200;
  std::vector<int> seen[2];
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        host.post([&, t, i] {
          seen[t].push_back(i);
          ++done;
        });
    });
  }
  // All 400 tasks are posted before the loop starts, so post must not wait for a task to run.
  for (auto& w : workers) w.join();
  host.runModalLoop([&] { return done == 2 * kPerThread; });
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

// The first task adds 1 and then waits in a loop of its own, which must take the tasks still
// queued: 2, then 3. At three entries the nested loop ends, the first task returns, and the outer
// loop ends on the same condition.
TEST_F(Win32HostTest, TaskRunningANestedLoopKeepsTheOrder) {
  std::vector<int> order;
  host.post([&] {
    order.push_back(1);
    host.runModalLoop([&] { return order.size() >= 3; });
  });
  host.post([&] { order.push_back(2); });
  host.post([&] { order.push_back(3); });
  host.runModalLoop([&] { return order.size() >= 3; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The nested loop has to notice the quit to return at all, yet must not use it up: run() still
// needs it to end and to return 0.
TEST_F(Win32HostTest, QuitEndsRunAndANestedLoopLeavesItForTheMainLoop) {
  bool nestedReturned = false;
  host.post([&] {
    host.quit();
    host.runModalLoop([] { return false; });  // would never end on its own
    nestedReturned = true;
  });
  EXPECT_EQ(host.run(), 0);
  EXPECT_TRUE(nestedReturned);
}

TEST_F(Win32HostTest, ErrorsEscapingHandlersGoToTheErrorHandler) {
  std::vector<std::string> errors;
  host.setErrorHandler([&](const std::exception& e) { errors.push_back(e.what()); });
  bool after = false;
  host.post([] { throw std::runtime_error("Resource PNG1 not found"); });
  UiHost::TimerId id = 0;
  id = host.startTimer(5, [&] {
    // Stopped before the throw; otherwise the timer would fire again and could add further errors.
    host.stopTimer(id);
    throw std::runtime_error("timer");
  });
  host.post([&] { after = true; });
  // Waiting for the later task as well shows that the loop goes on after an error instead of
  // ending with it.
  host.runModalLoop([&] { return after && errors.size() == 2; });
  EXPECT_EQ(errors, (std::vector<std::string>{"Resource PNG1 not found", "timer"}));
}

// Checks the native styles and ownership behind a HostWindow, then that presenting an image and
// moving the window do not show it: only show() does.
TEST_F(Win32HostTest, WindowIsALayeredPopupOwnedByTheApplicationWindow) {
  REQUIRE_WINDOWS();
  auto window = makeWindow();
  auto hwnd = static_cast<HWND>(window->nativeHandle());
  ASSERT_NE(hwnd, nullptr);
  wchar_t caption[64] = {};
  GetWindowTextW(hwnd, caption, 64);
  EXPECT_EQ(std::wstring(caption), L"FormMain");
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), host.applicationWindow());
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP);
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_EQ(window->position(), (Point{40, 30}));
  EXPECT_EQ(window->size(), (Size{291, 312}));

  Bitmap image(291, 312);
  image.at(100, 100) = 0xFF102030;
  window->present(image);
  window->move({70, 90});
  EXPECT_EQ(window->position(), (Point{70, 90}));
  EXPECT_FALSE(window->visible());
  window->show();
  EXPECT_TRUE(window->visible());
  window->hide();
  EXPECT_FALSE(window->visible());

  // With an owner given, the popup belongs to that window instead of the application window, and
  // its style keeps a click on it from activating it.
  auto list = makeWindow(window.get(), true);
  auto listHwnd = static_cast<HWND>(list->nativeHandle());
  EXPECT_EQ(GetWindow(listHwnd, GW_OWNER), hwnd);
  EXPECT_TRUE(GetWindowLongW(listHwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
}

// The hidden application window carries the title, and a close sent to it reaches the same handler
// as one sent to the window itself, hence two requests. SendMessageW returns after the handler has
// run, so no loop is needed.
TEST_F(Win32HostTest, ApplicationWindowCarriesTheTitleAndPassesCloseToTheMainWindow) {
  REQUIRE_WINDOWS();
  auto window = makeWindow();
  wchar_t title[64] = {};
  GetWindowTextW(host.applicationWindow(), title, 64);
  EXPECT_EQ(std::wstring(title), L"Tolvane test host");
  EXPECT_FALSE(IsWindowVisible(host.applicationWindow()));
  SendMessageW(host.applicationWindow(), WM_CLOSE, 0, 0);
  SendMessageW(static_cast<HWND>(window->nativeHandle()), WM_CLOSE, 0, 0);
  EXPECT_EQ(events.closeRequests, 2);
}

TEST_F(Win32HostTest, OwnedWindowOutlivedByItsObjectIsHarmless) {
  REQUIRE_WINDOWS();
  auto owner = makeWindow();
  auto list = makeWindow(owner.get(), true);
  owner.reset();  // the system destroys the owned list's window with its owner
  EXPECT_EQ(list->nativeHandle(), nullptr);
  // The object has outlived its native window, so these calls, and its destruction at the end,
  // must cope with a null handle.
  list->show();
  list->present(Bitmap(4, 4));
  EXPECT_FALSE(list->visible());
}

// The pointer's moves and leaves, in order: "move x,y" and "leave".
class PointerLog final : public WindowEvents {
 public:
  void onPointerMove(Point p) override {
    seen.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void onPointerDown(Point, MouseButton) override {}
  void onPointerUp(Point, MouseButton) override {}
  void onPointerLeave() override { seen.push_back("leave"); }
  void onCloseRequest() override {}
  std::vector<std::string> seen;
};

// Sends eight moves and expects seven entries. The first move falls on a window without an image
// and is not reported; since the pointer was never inside, it gives no "leave" either.
TEST_F(Win32HostTest, ThePointerActsWhereTheLastImageShowsAndLeavesWhereItIsTransparent) {
  REQUIRE_WINDOWS();
  PointerLog log;
  WindowOptions options;
  options.caption = U"FormMain";
  options.size = {291, 312};
  options.position = {40, 30};
  auto window = host.createWindow(options, log);
  const auto hwnd = static_cast<HWND>(window->nativeHandle());
  ASSERT_NE(hwnd, nullptr);
  // The message goes straight to the window procedure, so the real cursor plays no part. The
  // coordinates are relative to the window, x in the low word and y in the high word.
  auto moveTo = [&](int x, int y) { SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); };
  moveTo(10, 10);  // nothing shown yet: no pixel takes the pointer
  // The left half shows, barely: any alpha above zero takes the pointer.
  Bitmap image(291, 312);
  // Columns 0 to 144 get alpha 1, so x = 144 is the last that takes the pointer and x = 145 the
  // first that does not.
  for (int y = 0; y < 312; ++y)
    for (int x = 0; x < 145; ++x) image.at(x, y) = 0x01000000;
  window->present(image);
  moveTo(10, 10);
  moveTo(144, 311);
  moveTo(145, 311);
  // The next image shows the right half only; the window's answer follows it.
  for (uint32_t& pixel : image.pixels) pixel = pixel ? 0 : 0xFF102030;
  window->present(image);
  moveTo(145, 311);
  moveTo(144, 311);
  // A smaller image leaves the rest of the window transparent.
  Bitmap small(100, 100);
  for (uint32_t& pixel : small.pixels) pixel = 0xFF102030;
  window->present(small);
  moveTo(99, 99);
  // This point was opaque in the previous image, so an answer kept from that one would give a move
  // here instead of a leave.
  moveTo(150, 10);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"move 10,10", "move 144,311", "leave",
                                                "move 145,311", "leave", "move 99,99", "leave"}));
}

// Draws an image of the window's new size as soon as the scale changes, as a scene does.
class RedrawingEvents final : public WindowEvents {
 public:
  void onPointerMove(Point) override {}
  void onPointerDown(Point, MouseButton) override {}
  void onPointerUp(Point, MouseButton) override {}
  void onPointerLeave() override {}
  void onCloseRequest() override {}
  // The window must already report its new size when this runs, because the image is made from it.
  // The scale is recorded even when there is no window to draw on.
  void onScaleChanged(float scale) override {
    scales.push_back(scale);
    if (!window) return;
    Bitmap image(window->size().width, window->size().height);
    image.at(1, 1) = 0xFF102030;
    window->present(image);
  }
  // Not owned, and set only after the window is created, since creating the window needs this
  // object first. Null means record the scale but draw nothing.
  HostWindow* window = nullptr;
  std::vector<float> scales;
};

// Plays the system's part in a move between monitors: it asks for a size, announces 192 dpi with a
// rectangle, then goes back to 96. The messages are sent, not posted, so the callback has run by
// the time each call returns.
TEST_F(Win32HostTest, ADpiChangeRedrawsAtTheNewSizeInTheSuggestedRectangle) {
  REQUIRE_WINDOWS();
  RedrawingEvents redraw;
  WindowOptions options;
  options.caption = U"FormMain";
  options.size = {291, 312};
  options.position = {40, 30};
  auto window = host.createWindow(options, redraw);
  redraw.window = window.get();
  auto hwnd = static_cast<HWND>(window->nativeHandle());
  ASSERT_NE(hwnd, nullptr);
  // At the screen's own dpi, which the test prefix leaves at 96.
  EXPECT_EQ(window->size(), deviceSize({291, 312}, window->scale()));
  window->present(Bitmap(window->size().width, window->size().height));
  window->show();

  // Asked for its size at 144 dpi, the window answers with its own rounding.
  SIZE at144{0, 0};
  EXPECT_TRUE(
      SendMessageW(hwnd, 0x02E4 /* WM_GETDPISCALEDSIZE */, 144, reinterpret_cast<LPARAM>(&at144)));
  // 144 / 96 = 1.5, so the width is 291 × 1.5 = 436.5, rounded up to 437, and the height is 312 ×
  // 1.5 = 468.
  EXPECT_EQ(at144.cx, 437);
  EXPECT_EQ(at144.cy, 468);

  // Twice the base size, as 192 / 96 = 2: 582 × 624, at a new place, so both the move and the
  // resize can be seen.
  RECT suggested{300, 200, 300 + 582, 200 + 624};
  SendMessageW(hwnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
               reinterpret_cast<LPARAM>(&suggested));
  ASSERT_EQ(redraw.scales, std::vector<float>{2.0f});
  EXPECT_FLOAT_EQ(window->scale(), 2.0f);
  // The object's idea of its size and place must agree with the system's rectangle, read below.
  EXPECT_EQ(window->size(), (Size{582, 624}));
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, 300);
  EXPECT_EQ(rect.top, 200);
  EXPECT_EQ(rect.right - rect.left, 582);
  EXPECT_EQ(rect.bottom - rect.top, 624);
  EXPECT_EQ(window->position(), (Point{300, 200}));

  // Nothing drawn for a change: the window still takes the suggested place and size.
  redraw.window = nullptr;
  RECT back{40, 30, 40 + 291, 30 + 312};
  SendMessageW(hwnd, 0x02E0, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.right - rect.left, 291);
  EXPECT_EQ(window->size(), (Size{291, 312}));
}

TEST_F(Win32HostTest, TooltipIsTheStandardControlCarryingTheText) {
  REQUIRE_WINDOWS();
  auto window = makeWindow();
  auto hwnd = static_cast<HWND>(window->nativeHandle());
  window->showTooltip(U"关闭", {10, 10});
  HWND tooltip = nullptr;
  // Other tooltips may exist on the desktop, so the search walks through all top-level ones and
  // picks the one owned by this window.
  for (HWND w = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); w;
       w = FindWindowExW(nullptr, w, TOOLTIPS_CLASSW, nullptr))
    if (GetWindow(w, GW_OWNER) == hwnd) tooltip = w;
  ASSERT_NE(tooltip, nullptr);
  wchar_t text[32] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd;
  // The control finds a tool by its window and identifier together, so this number must match the
  // one the host registers.
  tool.uId = 1;
  tool.lpszText = text;
  SendMessageW(tooltip, TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(std::wstring(text), L"\u5173\u95ed");
  // Shown at once where it was put, with no pointer movement to wait for.
  EXPECT_TRUE(IsWindowVisible(tooltip));
  POINT at{10, 10};
  // The tooltip's place is given relative to the window, while GetWindowRect answers in screen
  // coordinates.
  ClientToScreen(hwnd, &at);
  RECT box{};
  GetWindowRect(tooltip, &box);
  // The control may move its box a pixel for its border.
  EXPECT_NEAR(box.left, at.x, 2);
  EXPECT_NEAR(box.top, at.y, 2);
  // The second text is read from the handle found above, so the host has to reuse its control
  // instead of making a new one.
  window->showTooltip(U"刷新", {10, 30});
  SendMessageW(tooltip, TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(std::wstring(text), L"\u5237\u65b0");
  window->hideTooltip();
  EXPECT_FALSE(IsWindowVisible(tooltip));
}

TEST_F(Win32HostTest, WorkAreasListThePrimaryMonitorFirst) {
  REQUIRE_WINDOWS();
  const std::vector<Rect> areas = host.workAreas();
  ASSERT_FALSE(areas.empty());
  RECT primary{};
  // The system answers this query for the primary monitor, which makes it the reference for the
  // first entry.
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &primary, 0));
  EXPECT_EQ(areas[0], (Rect{primary.left, primary.top, primary.right, primary.bottom}));
  for (const Rect& area : areas) EXPECT_GT(area.width() * area.height(), 0);
}

// Of the seven messages sent first, three reach the handler: the display change, the work area
// change and the resume, all sent to the application window. The wallpaper change, the suspend and
// both messages to the widget must add nothing.
TEST_F(Win32HostTest, DisplayWorkAreaAndResumeMessagesReachTheHandlerOnce) {
  REQUIRE_WINDOWS();
  auto window = makeWindow();
  std::vector<DesktopChange> seen;
  host.setDesktopChangeHandler([&](DesktopChange change) { seen.push_back(change); });
  const HWND app = host.applicationWindow();
  const HWND widget = static_cast<HWND>(window->nativeHandle());
  SendMessageW(app, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  SendMessageW(app, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  SendMessageW(app, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);  // not about the screens
  // Power broadcasts are answered with TRUE, the reply for a message that was handled.
  EXPECT_EQ(SendMessageW(app, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
  SendMessageW(app, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  // The widget window gets the same broadcasts; the application window alone tells them.
  SendMessageW(widget, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  SendMessageW(widget, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  EXPECT_EQ(seen, (std::vector<DesktopChange>{DesktopChange::Displays, DesktopChange::Displays,
                                              DesktopChange::Resumed}));
  // An escaping error goes to the error handler, not through the system's frames.
  int errors = 0;
  host.setErrorHandler([&](const std::exception&) { ++errors; });
  // The handler throws inside the window procedure, where the host has to catch it before it
  // reaches the system's code.
  host.setDesktopChangeHandler([](DesktopChange) { throw std::runtime_error("boom"); });
  SendMessageW(app, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  EXPECT_EQ(errors, 1);
  // With the handler removed, a resume must pass quietly instead of calling an empty function.
  host.setDesktopChangeHandler(nullptr);
  SendMessageW(app, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
}

// Adds the desktop services to the host. They are attached once the host exists and, being a
// member of the derived fixture, are destroyed before it.
class Win32DesktopTest : public Win32HostTest {
 protected:
  void SetUp() override { desktop.attach(host); }
  Win32Desktop desktop;
};

TEST_F(Win32DesktopTest, TaskbarHidingLeavesExactlyTheToolWindowStyle) {
  REQUIRE_WINDOWS();
  // Sets styles that must not survive. The whole value is compared below, so a leftover bit fails
  // the test just as a missing one does.
  SetWindowLongW(host.applicationWindow(), GWL_EXSTYLE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
  desktop.hideFromTaskbar();
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(host.applicationWindow(), GWL_EXSTYLE)),
            static_cast<DWORD>(WS_EX_TOOLWINDOW));
}

TEST_F(Win32DesktopTest, RegistryValueIsAnExpandableStringWithItsNul) {
  const std::string key = "Software\\TolvaneWeatherTests";
  const std::string data = "\"C:\\Program Files\\TolvaneWeather\\TolvaneWeather.exe\"";
  ASSERT_TRUE(desktop.setRegValue(RegistryRoot::CurrentUser, key, "TolvaneWeather", data));
  DWORD type = 0;
  char stored[512] = {};
  DWORD size = sizeof stored;
  // RRF_NOEXPAND is needed to get the raw value: without it RegGetValueA expands REG_EXPAND_SZ
  // strings and would not report them under that type.
  ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "TolvaneWeather",
                         RRF_RT_ANY | RRF_NOEXPAND, &type, stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  // The stored size counts the terminating NUL.
  EXPECT_EQ(size, data.size() + 1);
  EXPECT_EQ(std::string(stored), data);

  desktop.deleteRegValue(RegistryRoot::CurrentUser, key, "TolvaneWeather");
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "TolvaneWeather", RRF_RT_ANY, nullptr,
                         nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  desktop.deleteRegValue(RegistryRoot::CurrentUser, key,
                         "TolvaneWeather");  // absent: nothing reported
  // Here even the key is missing, which must be as quiet as a missing value.
  desktop.deleteRegValue(RegistryRoot::CurrentUser, key + "\\Missing", "TolvaneWeather");
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

// The real Run keys, with a value name of the tests' own. The fault seam
// refuses the machine-wide key as Windows refuses it to a standard user.
TEST_F(Win32DesktopTest, RunValueFallsBackToTheUserKeyAndIsDeletedFromBoth) {
  const std::string name = "TolvaneWeatherTest";
  const std::string path(kRunKeyPath);
  // Reads the value under one root as stored. The two markers let a missing value or a wrong type
  // show up as plain text in a failed comparison.
  const auto stored = [&](HKEY root) -> std::string {
    char text[512] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    if (RegGetValueA(root, path.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, text,
                     &size) != ERROR_SUCCESS)
      return "<none>";
    return type == REG_EXPAND_SZ ? std::string(text) : "<wrong type>";
  };
  bool machineRefused = true;
  // The host's services ask this function about each root before touching it. It captures
  // machineRefused by reference, so changing the flag below takes effect at once.
  desktop.setRegistryFault([&](RegistryRoot root) -> LONG {
    return root == RegistryRoot::LocalMachine && machineRefused ? ERROR_ACCESS_DENIED
                                                                : ERROR_SUCCESS;
  });

  // The caller names the machine-wide key, the write lands in the user's key, and the call still
  // reports success.
  ASSERT_TRUE(desktop.setRegValue(RegistryRoot::LocalMachine, path, name, "C:\\user.exe"));
  EXPECT_EQ(stored(HKEY_LOCAL_MACHINE), "<none>");
  EXPECT_EQ(stored(HKEY_CURRENT_USER), "C:\\user.exe");

  // With the rights, the machine-wide value replaces the user's copy.
  machineRefused = false;
  // This one writes to the real machine-wide key, so the test process itself needs the rights to
  // do so.
  ASSERT_TRUE(desktop.setRegValue(RegistryRoot::LocalMachine, path, name, "C:\\machine.exe"));
  EXPECT_EQ(stored(HKEY_LOCAL_MACHINE), "C:\\machine.exe");
  EXPECT_EQ(stored(HKEY_CURRENT_USER), "<none>");

  // Turning autostart off without the rights clears what it may: the user's key.
  machineRefused = true;
  // Leaves a value under both roots at once, so the deletion below can show that a refusal at one
  // does not stop it at the other.
  ASSERT_TRUE(desktop.setRegValue(RegistryRoot::LocalMachine, path, name, "C:\\user.exe"));
  desktop.deleteRegValue(RegistryRoot::LocalMachine, path, name);
  EXPECT_EQ(stored(HKEY_LOCAL_MACHINE), "C:\\machine.exe");
  EXPECT_EQ(stored(HKEY_CURRENT_USER), "<none>");
  machineRefused = false;
  desktop.deleteRegValue(RegistryRoot::LocalMachine, path, name);
  EXPECT_EQ(stored(HKEY_LOCAL_MACHINE), "<none>");

  // Another machine-wide key has no fallback.
  machineRefused = true;
  // The fallback belongs to the Run key alone: elsewhere a refusal is reported as failure, and
  // nothing may appear under the user's root.
  EXPECT_FALSE(
      desktop.setRegValue(RegistryRoot::LocalMachine, "Software\\TolvaneWeatherTests", name, "x"));
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Software\\TolvaneWeatherTests", name.c_str(),
                         RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32DesktopTest, SecondLockOfTheSameNameIsRefused) {
  std::u32string name =
      U"TolvaneWeather test lock " + std::u32string(1, U'0' + GetCurrentProcessId() % 10);
  ASSERT_TRUE(desktop.acquireSingleInstance(name));
  Win32Desktop second;
  // Refused even within the same process, so the lock is tied to the object that took it and not
  // to the process.
  EXPECT_FALSE(second.acquireSingleInstance(name));
  EXPECT_FALSE(second.activateRunningCopy(U"No window has this title"));
}

TEST_F(Win32DesktopTest, HotKeyMessageRunsTheCallbackAndReleaseDeletesTheAtom) {
  REQUIRE_WINDOWS();
  auto window = makeWindow();
  int pressed = 0;
  desktop.registerHotKey(*window, VK_F8, [&] { ++pressed; });
  // The atom exists only while the hotkey is registered, so finding it by name shows the
  // registration from outside.
  ATOM atom = GlobalFindAtomA("weatherHotkey");
  EXPECT_NE(atom, 0);
  // Whatever identifier the message carries, it means the widget's hotkey.
  SendMessageW(static_cast<HWND>(window->nativeHandle()), WM_HOTKEY, 7, 0);
  EXPECT_EQ(pressed, 1);
  desktop.releaseHotKey();
  // Global atoms are counted and shared by the whole session, so 0 here also requires that no
  // other process holds this name.
  EXPECT_EQ(GlobalFindAtomA("weatherHotkey"), 0);
  // After the release, a late message must no longer reach the callback, even with the identifier
  // once in use.
  SendMessageW(static_cast<HWND>(window->nativeHandle()), WM_HOTKEY, atom, 0);
  EXPECT_EQ(pressed, 1);
}

TEST_F(Win32DesktopTest, ActivationAndTrimRunWithoutHarm) {
  REQUIRE_WINDOWS();
  auto window = makeWindow();
  window->show();
  EXPECT_TRUE(desktop.activateWindow(*window));
  bool ran = false;
  host.post([&] { ran = true; });
  desktop.trimWorkingSet();  // processes the waiting messages before it returns
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tw::platform

#endif  // _WIN32
