/*
 * Checks the in-memory desktop and UI host that take the place of the real system in tests, plus
 * the quoting of the autostart command. Tests set up conditions through public sets and flags,
 * such as held locks, taken keys or refused registry roots, then call the same operations a
 * program would and read the recorded effects back. The order matters in the registry tests:
 * values are seeded before a refusal is switched on, because the refusal applies to setup writes
 * as well. Each test builds its own desktop, so nothing carries over between them.
 */
#include "platform/Desktop.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/UiHost.h"
#include "platform/headless/HeadlessDesktop.h"
#include "platform/headless/HeadlessUiHost.h"

namespace tw::platform {
namespace {

// Windows may cut an unquoted command line at a blank and look for C:\Program first, so such paths
// need quotes. One pair encloses the whole path however many blanks it has, and an empty path
// stays empty instead of becoming a pair of quotes.
TEST(AutostartCommand, QuotesOnlyPathsWithBlanks) {
  struct Case {
    const char* path;
    const char* stored;
  } cases[] = {
      {"C:\\Program Files\\TolvaneWeather\\TolvaneWeather.exe",
       "\"C:\\Program Files\\TolvaneWeather\\TolvaneWeather.exe\""},
      {"C:\\Tools\\TolvaneWeather.exe", "C:\\Tools\\TolvaneWeather.exe"},
      {"D:\\a b\\c d\\x.exe", "\"D:\\a b\\c d\\x.exe\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(autostartCommand(c.path), c.stored);
  }
}

// A stand-in for a host window that records what the desktop does to it.
class RecordingWindow final : public HostWindow {
 public:
  // Most overrides do nothing or return a neutral value; show, hide and bringToFront alone change
  // what is recorded.
  void present(const Bitmap&) override {}
  Point position() const override { return {}; }
  void move(Point) override {}
  Size size() const override { return {}; }
  float scale() const override { return 1; }
  void show() override { shown = true; }
  void hide() override { shown = false; }
  bool visible() const override { return shown; }
  void setEnabled(bool) override {}
  void setCursor(Cursor) override {}
  void showTooltip(const std::u32string&, Point) override {}
  void hideTooltip() override {}
  void setPointerCapture(bool) override {}
  void bringToFront() override { ++raised; }
  void* nativeHandle() const override { return nullptr; }
  // Starts hidden, so a test that finds it true knows show() was called.
  bool shown = false;
  // A count and not a flag, so that raising the window twice would be noticed.
  int raised = 0;
};

TEST(HeadlessDesktop, SingleInstanceLockIsRefusedWhileAnotherCopyHoldsIt) {
  HeadlessDesktop desktop;
  // Plays the part of another process that already owns the name.
  desktop.heldLocks.insert(U"岚鹊 - 天气预报");
  EXPECT_FALSE(desktop.acquireSingleInstance(U"岚鹊 - 天气预报"));
  // Locks are kept by name: one held name does not block a different one.
  EXPECT_TRUE(desktop.acquireSingleInstance(U"another name"));
  // A held lock alone does not make a copy reachable. Activation looks in runningCopies, which is
  // filled separately below.
  EXPECT_FALSE(desktop.activateRunningCopy(U"岚鹊 - 天气预报"));
  desktop.runningCopies.insert(U"岚鹊 - 天气预报");
  EXPECT_TRUE(desktop.activateRunningCopy(U"岚鹊 - 天气预报"));
}

TEST(HeadlessDesktop, HotKeyIsReplacedAndReleased) {
  HeadlessDesktop desktop;
  RecordingWindow window;
  int pressed = 0;
  // 0 stands for no hot key, so a registration has to yield some other id.
  EXPECT_EQ(desktop.hotKeyId(), 0);
  ASSERT_TRUE(desktop.registerHotKey(window, 119, [&] { ++pressed; }));
  EXPECT_NE(desktop.hotKeyId(), 0);
  EXPECT_TRUE(desktop.atomHeld());
  EXPECT_TRUE(desktop.pressKey(119));
  // A key that is not registered reports false and leaves the callback alone, which is why pressed
  // stays at 1.
  EXPECT_FALSE(desktop.pressKey(120));
  EXPECT_EQ(pressed, 1);

  // Saving the same key again unregisters it and registers it anew.
  ASSERT_TRUE(desktop.registerHotKey(window, 119, [&] { pressed += 10; }));
  // The old registration has to go first, which counts as one unregistration.
  EXPECT_EQ(desktop.unregistrations(), 1);
  EXPECT_TRUE(desktop.pressKey(119));
  // 1 from the first callback plus 10 from the second. A result of 12 would mean the replaced
  // callback still ran as well.
  EXPECT_EQ(pressed, 11);

  // Release gives up both the key and the atom, and the registered key goes back to 0.
  desktop.releaseHotKey();
  EXPECT_FALSE(desktop.atomHeld());
  EXPECT_EQ(desktop.registeredKey(), 0);
  EXPECT_FALSE(desktop.pressKey(119));
  desktop.releaseHotKey();  // a second release does no harm
  // One from the replacement and one from the first release; the second release found nothing to
  // unregister.
  EXPECT_EQ(desktop.unregistrations(), 2);
}

TEST(HeadlessDesktop, KeyTakenElsewhereLeavesNoHotKeyButKeepsTheAtom) {
  HeadlessDesktop desktop;
  RecordingWindow window;
  // Plays the part of another program that already owns this key.
  desktop.keysTakenElsewhere.insert(123);
  EXPECT_FALSE(desktop.registerHotKey(window, 123, [] {}));
  // The atom is obtained before the key is tried and is not given back on failure, so a false
  // result does not mean that nothing is held.
  EXPECT_TRUE(desktop.atomHeld());
  EXPECT_FALSE(desktop.pressKey(123));
}

TEST(HeadlessDesktop, HotKeyCallbackMayRegisterAnotherKey) {
  HeadlessDesktop desktop;
  RecordingWindow window;
  bool moved = false;
  // The running callback replaces the very registration it was called from. pressKey therefore
  // must not rely on the stored callback or key staying the same during the call.
  desktop.registerHotKey(window, 119, [&] { moved = desktop.registerHotKey(window, 120, [] {}); });
  EXPECT_TRUE(desktop.pressKey(119));
  EXPECT_TRUE(moved);
  EXPECT_EQ(desktop.registeredKey(), 120);
}

TEST(HeadlessDesktop, ActivationShowsAndRaisesTheWindow) {
  HeadlessDesktop desktop;
  RecordingWindow window;
  // The window is still hidden here, so activation has to show it as well as raise it.
  EXPECT_TRUE(desktop.activateWindow(window));
  EXPECT_TRUE(window.shown);
  EXPECT_EQ(window.raised, 1);
  ASSERT_EQ(desktop.activations().size(), 1u);
  // The record holds base-class pointers, hence the cast before comparing identity.
  EXPECT_EQ(desktop.activations()[0], static_cast<HostWindow*>(&window));
}

TEST(HeadlessDesktop, RunValueIsWrittenReplacedAndDeleted) {
  HeadlessDesktop desktop;
  EXPECT_TRUE(desktop.setRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName,
                                  "C:\\old.exe"));
  // Same root, path and name: the entry is overwritten, not added beside the first.
  EXPECT_TRUE(desktop.setRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName,
                                  "C:\\new.exe"));
  const auto* value =
      desktop.findValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->data, "C:\\new.exe");
  // The value is marked expandable even though this path contains no environment variable.
  EXPECT_TRUE(value->expandable);
  // Names match without regard to case, as in the real registry.
  EXPECT_NE(
      desktop.findValue(RegistryRoot::LocalMachine,
                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RUN", "tolvaneweather"),
      nullptr);
  // The roots are separate, and a write the machine key accepts leaves nothing in the user's key.
  EXPECT_EQ(desktop.findValue(RegistryRoot::CurrentUser, kRunKeyPath, kAutostartValueName),
            nullptr);

  desktop.deleteRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName);
  EXPECT_EQ(desktop.findValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName),
            nullptr);
  desktop.deleteRegValue(RegistryRoot::LocalMachine, kRunKeyPath,
                         kAutostartValueName);  // absent: no report
  // An empty registry shows that neither the replaced value nor a leftover entry stayed behind.
  EXPECT_TRUE(desktop.registry().empty());
}

TEST(HeadlessDesktop, ReadOnlyRegistryRefusesWritesSilently) {
  HeadlessDesktop desktop;
  // Written while the registry still accepts changes, so there is something to protect.
  desktop.setRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName, "C:\\a.exe");
  desktop.registryReadOnly = true;
  // False here means the user's key refused too, since a Run value turned away by the machine key
  // is tried there next.
  EXPECT_FALSE(desktop.setRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName,
                                   "C:\\b.exe"));
  // Deleting returns nothing, so only the lookup below can show that it had no effect.
  desktop.deleteRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName);
  const auto* value =
      desktop.findValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->data, "C:\\a.exe");
}

// The machine-wide Run key is refused to a standard user and not virtualized:
// the autostart value must still land where log-on finds it.
TEST(HeadlessDesktop, RunValueFallsBackToTheUserKeyWhereTheMachineKeyIsRefused) {
  const struct Case {
    const char* name;
    // Roots that turn writes away during the call under test.
    std::set<RegistryRoot> refused;
    bool userCopyBefore;  // a value left in the user's key by an earlier run
    bool result;
    const char* machine;  // the values after the write, nullptr for none
    const char* user;
  } cases[] = {
      {"machine key writable", {}, false, true, "C:\\new.exe", nullptr},
      {"machine key writable drops the user's copy", {}, true, true, "C:\\new.exe", nullptr},
      {"machine key refused", {RegistryRoot::LocalMachine}, false, true, nullptr, "C:\\new.exe"},
      {"machine key refused replaces the user's copy",
       {RegistryRoot::LocalMachine},
       true,
       true,
       nullptr,
       "C:\\new.exe"},
      {"both refused",
       {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser},
       false,
       false,
       nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessDesktop desktop;
    // Seeded before the refusals are set, so this setup write cannot be turned away.
    if (c.userCopyBefore)
      desktop.setRegValue(RegistryRoot::CurrentUser, kRunKeyPath, kAutostartValueName,
                          "C:\\old.exe");
    desktop.refusedRoots = c.refused;
    // The call names the machine key in every row; which key ends up with the value depends on the
    // refusals alone. It reports true when either key took it.
    EXPECT_EQ(desktop.setRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName,
                                  "C:\\new.exe"),
              c.result);
    // Both roots are checked after every write. A stale copy left in the other key could otherwise
    // start the old path at log-on, as Windows reads both Run keys.
    for (auto [root, expected] : {std::pair{RegistryRoot::LocalMachine, c.machine},
                                  std::pair{RegistryRoot::CurrentUser, c.user}}) {
      SCOPED_TRACE(root == RegistryRoot::LocalMachine ? "machine" : "user");
      const auto* value = desktop.findValue(root, kRunKeyPath, kAutostartValueName);
      if (!expected) {
        EXPECT_EQ(value, nullptr);
      } else {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->data, expected);
      }
    }
  }
  // Only the Run key falls back: any other machine-wide value simply fails.
  HeadlessDesktop desktop;
  // A fresh desktop with the machine key refused: the empty registry below proves that this value
  // was not diverted to the user's key either.
  desktop.refusedRoots = {RegistryRoot::LocalMachine};
  EXPECT_FALSE(desktop.setRegValue(RegistryRoot::LocalMachine, "Software\\Tolvane", "x", "1"));
  EXPECT_TRUE(desktop.registry().empty());
}

TEST(HeadlessDesktop, DeletingTheRunValueClearsBothKeysWhereAllowed) {
  const struct Case {
    const char* name;
    std::set<RegistryRoot> refused;
    // Whether each copy is expected to survive the delete.
    bool machineLeft, userLeft;
  } cases[] = {
      {"both allowed", {}, false, false},
      {"machine key refused", {RegistryRoot::LocalMachine}, true, false},
      {"user key refused", {RegistryRoot::CurrentUser}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessDesktop desktop;
    // Both copies exist: one from a run with the rights, one from a run without.
    desktop.setRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName, "C:\\a.exe");
    // With the machine key refused, the same call lands in the user's key. The machine copy has to
    // be written first, because a successful machine write would drop the user's copy again.
    desktop.refusedRoots = {RegistryRoot::LocalMachine};
    desktop.setRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName, "C:\\a.exe");
    // Replaces the refusal used for setup, so the delete meets only the case's own.
    desktop.refusedRoots = c.refused;
    desktop.deleteRegValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName);
    EXPECT_EQ(
        desktop.findValue(RegistryRoot::LocalMachine, kRunKeyPath, kAutostartValueName) != nullptr,
        c.machineLeft);
    // The two deletions are independent: a refusal by one key must not keep the other from being
    // cleared.
    EXPECT_EQ(
        desktop.findValue(RegistryRoot::CurrentUser, kRunKeyPath, kAutostartValueName) != nullptr,
        c.userLeft);
  }
}

TEST(HeadlessDesktop, RecordsTaskbarTrimAndShell) {
  HeadlessDesktop desktop;
  desktop.hideFromTaskbar();
  desktop.trimWorkingSet();
  // Called twice, as trims are counted each time and not merged into one.
  desktop.trimWorkingSet();
  EXPECT_TRUE(desktop.openUrl(U"https://tolvane.example/weather/", nullptr));
  EXPECT_EQ(desktop.taskbarHidings(), 1);
  EXPECT_EQ(desktop.trims(), 2);
  EXPECT_EQ(desktop.openedUrls(), std::vector<std::u32string>{U"https://tolvane.example/weather/"});
}

TEST(HeadlessHost, MonitorsChangeQuietlyOrWithNoticeAndResumesAreTold) {
  headless::HeadlessUiHost host;
  EXPECT_TRUE(host.workAreas().empty());
  std::vector<DesktopChange> seen;
  host.setDesktopChangeHandler([&](DesktopChange change) { seen.push_back(change); });
  // The second area reaches into negative coordinates, as with a monitor left of the main one, and
  // has to come back unchanged.
  const std::vector<Rect> start{{0, 0, 1920, 1040}, {-1280, 0, 0, 1024}};
  // Sets the areas without notice, so a test can arrange its monitors before the part it watches;
  // the handler is already installed and still hears nothing.
  host.setWorkAreas(start);
  EXPECT_EQ(host.workAreas(), start);
  EXPECT_TRUE(seen.empty());
  // Replaces the whole list, leaving one area of the former two, and tells the handler.
  host.changeDisplays({{0, 0, 1024, 738}});
  EXPECT_EQ(host.workAreas(), (std::vector<Rect>{{0, 0, 1024, 738}}));
  host.resumeFromSleep();
  // One entry per event, in the order they happened; the quiet setup added none.
  EXPECT_EQ(seen, (std::vector<DesktopChange>{DesktopChange::Displays, DesktopChange::Resumed}));
  host.setDesktopChangeHandler(nullptr);
  host.resumeFromSleep();  // nobody listens: nothing happens
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace tw::platform
