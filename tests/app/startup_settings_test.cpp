// The settings the startup sequence applies, and what a bad value stops.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/StartupFixture.h"

namespace tw::widget::test {
namespace {

using StartupSettingsTest = StartupTest;

TEST_F(StartupSettingsTest, TemplateSettingsGiveTheDefaults) {
  start();
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_EQ(desktop.taskbarHidings(), 1);
  EXPECT_EQ(form->Timer2.interval(), 120u * 60000u);
  EXPECT_FALSE(form->Timer2.enabled());
  EXPECT_EQ(desktop.registeredKey(), 119);  // F8
  EXPECT_TRUE(desktop.atomHeld());
  EXPECT_EQ(window().position(), (Point{500, 300}));
  ASSERT_NE(runValue(), nullptr);
  // A path with a blank is stored quoted, so nothing shorter can be taken for the program.
  EXPECT_EQ(runValue()->data, std::string("\"") + kExe + "\"");
  EXPECT_TRUE(runValue()->expandable);
  // Drawn from the cache, then the first refresh started with its progress text.
  EXPECT_TRUE(el().date_1->text().starts_with(gbk(U"08月10日")));
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].dataFolder, folder());
  EXPECT_TRUE(el().weather_1->text().starts_with(gbk(U"更新中")));
  EXPECT_FALSE(form->iconMap().lines().empty());
}

TEST_F(StartupSettingsTest, IntervalThatIsNoIntegerIsReportedAndTheRestOfTheStartGoesOn) {
  for (const char* line : {"interval=abc", "interval=", "interval=12min"}) {
    SCOPED_TRACE(line);
    writeConfig(std::string("autoRun=1\r\n") + line + "\r\nhotKey=3\r\nformLeft=10\r\nformTop=10");
    host.clearMessageBoxes();
    refreshes.clear();
    platform::HeadlessDesktop fresh;
    desktop = std::move(fresh);
    start();
    const std::string value = std::string(line).substr(9);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0],
              platform::gbkToUnicode("'" + value + "' is not a valid integer value."));
    // Timer2 keeps the default 120 minutes, unarmed; every other step ran.
    EXPECT_EQ(form->Timer2.interval(), 120u * 60000u);
    EXPECT_FALSE(form->Timer2.armed());
    EXPECT_GE(desktop.taskbarHidings(), 1);
    EXPECT_EQ(desktop.registeredKey(), 115);
    EXPECT_EQ(window().position(), (Point{10, 10}));
    ASSERT_NE(runValue(), nullptr);
    EXPECT_FALSE(form->iconMap().lines().empty());
    EXPECT_TRUE(el().date_1->text().starts_with(gbk(U"08月10日")));
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_TRUE(el().weather_1->text().starts_with(gbk(U"更新中")));
    EXPECT_TRUE(window().visible());
    closeAndEnd();
  }
}

TEST_F(StartupSettingsTest, IntervalGivesTimer2ItsPeriodWithoutArmingIt) {
  const struct {
    const char* value;
    uint32_t period;
  } cases[] = {
      {"5", 300000u},         {"0", 0u}, {"$A", 600000u}, {"-3", 0u}, {"35791", 35791u * 60000u},
      {"99999", 2147483647u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    writeConfig(std::string("interval=") + c.value);
    start();
    EXPECT_TRUE(host.messageBoxes().empty());
    EXPECT_EQ(form->Timer2.interval(), c.period);
    EXPECT_FALSE(form->Timer2.enabled());
    closeAndEnd();
  }
}

TEST_F(StartupSettingsTest, HotKeyValueGivesTheVirtualKey) {
  const struct {
    const char* line;
    int key;
  } cases[] = {
      {"hotKey=7", 119},  {"hotKey=0x7", 119}, {"hotKey=$7", 119},
      {"hotKey=0", 112},  {"hotKey=11", 123},  {"hotKey=12", 124},
      {"hotKey=-1", 111}, {"hotKey=F8", 119},  {"", 119},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeConfig(c.line);
    start();
    EXPECT_EQ(desktop.registeredKey(), c.key);
    closeAndEnd();
    EXPECT_EQ(desktop.registeredKey(), 0);
    EXPECT_FALSE(desktop.atomHeld());
  }
}

TEST_F(StartupSettingsTest, HotKeyBringsTheWidgetForward) {
  start();
  EXPECT_FALSE(desktop.pressKey(118));
  EXPECT_TRUE(desktop.activations().empty());
  EXPECT_TRUE(desktop.pressKey(119));
  EXPECT_TRUE(desktop.pressKey(119));  // already in front: again, without harm
  ASSERT_EQ(desktop.activations().size(), 2u);
  EXPECT_EQ(desktop.activations()[0], &form->window());
  // A key that another program holds leaves the widget without one, unreported.
  closeAndEnd();
  desktop.keysTakenElsewhere.insert(119);
  start();
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_FALSE(desktop.pressKey(119));
  ASSERT_EQ(refreshes.size(), 2u);
}

TEST_F(StartupSettingsTest, OnlyAutoRunOneWritesTheRunValue) {
  const struct {
    const char* line;
    bool written;
  } cases[] = {
      {"autoRun=1", true},   {"", true},           {"autoRun=$1", true},
      {"autoRun=2", false},  {"autoRun=0", false}, {"autoRun=-1", false},
      {"autoRun=yes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    platform::HeadlessDesktop fresh;
    desktop = std::move(fresh);
    // A value from elsewhere: startup never deletes it.
    desktop.setRegValue(platform::RegistryRoot::LocalMachine, platform::kRunKeyPath,
                        platform::kAutostartValueName, "old");
    writeConfig(c.line);
    start();
    ASSERT_NE(runValue(), nullptr);
    EXPECT_EQ(runValue()->data, c.written ? std::string("\"") + kExe + "\"" : "old");
    closeAndEnd();
  }
}

TEST_F(StartupSettingsTest, RunValueThatCannotBeWrittenIsNotReported) {
  desktop.registryReadOnly = true;
  start();
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_EQ(runValue(), nullptr);
  EXPECT_EQ(refreshes.size(), 1u);
}

TEST_F(StartupSettingsTest, StandardUserGetsTheRunValueInTheUserKey) {
  // A standard user may not write the machine-wide key; the start must not
  // report success that never starts the widget.
  desktop.refusedRoots = {platform::RegistryRoot::LocalMachine};
  start();
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_EQ(runValue(), nullptr);
  const auto* user = desktop.findValue(platform::RegistryRoot::CurrentUser, platform::kRunKeyPath,
                                       platform::kAutostartValueName);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->data, std::string("\"") + kExe + "\"");
  EXPECT_TRUE(user->expandable);
}

TEST_F(StartupSettingsTest, PositionFromTheSettingsOrItsDefaults) {
  const struct {
    const char* lines;
    Point at;
  } cases[] = {
      {"formLeft=12\r\nformTop=34", {12, 34}}, {"formLeft=-200\r\nformTop=-5", {-200, -5}},
      {"formLeft=abc\r\nformTop=7", {500, 7}}, {"formLeft=8", {8, 300}},
      {"formLeft=\r\nformTop=$10", {500, 16}}, {"formLeft=99999999999\r\nformTop=1", {500, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    writeConfig(c.lines);
    start();
    EXPECT_TRUE(host.messageBoxes().empty());
    EXPECT_EQ(window().position(), c.at);
    closeAndEnd();
  }
}

TEST_F(StartupSettingsTest, StoredLockAppliesAtStartAsASaveAppliesIt) {
  const struct {
    const char* lines;
    bool locked;
  } cases[] = {
      {"isLocked=1", true},
      {"isLocked=2", true},
      {"isLocked=0", false},
      {"autoRun=1", false},                  // no key: the flag's default, clear
      {"interval=abc\r\nisLocked=1", true},  // a bad interval does not keep the lock out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    writeConfig(c.lines);
    start();
    EXPECT_EQ(form->locked(), c.locked);
    // A press on the panel where no element takes the pointer drags the
    // window only while it is not locked.
    const Point at = window().position();
    const Point from = HeadlessUiHost::toScreen(window(), {150, 250});
    host.drag(from, {from.x + 40, from.y + 20});
    const Point moved{at.x + 40, at.y + 20};
    EXPECT_EQ(window().position(), c.locked ? at : moved);
    closeAndEnd();
  }
}

TEST_F(StartupSettingsTest, Timer3TrimsEveryThreeSecondsWhateverTheStartDid) {
  for (const char* config : {"interval=120", "interval=abc"}) {
    SCOPED_TRACE(config);
    writeConfig(config);
    platform::HeadlessDesktop fresh;
    desktop = std::move(fresh);
    start();
    EXPECT_EQ(desktop.trims(), 0);
    host.advance(2999);
    EXPECT_EQ(desktop.trims(), 0);
    host.advance(1);
    EXPECT_EQ(desktop.trims(), 1);
    host.advance(9000);
    EXPECT_EQ(desktop.trims(), 4);
    closeAndEnd();
  }
}

TEST_F(StartupSettingsTest, NoTrimTimerWhereAPeriodicTrimDoesNotPay) {
  writeConfig("interval=120");
  platform::HeadlessDesktop fresh;
  desktop = std::move(fresh);
  desktop.setPeriodicTrimPays(false);
  start();
  host.advance(60000);
  EXPECT_EQ(desktop.trims(), 0);
  EXPECT_FALSE(form->Timer3.enabled());
  closeAndEnd();
}

}  // namespace
}  // namespace tw::widget::test
