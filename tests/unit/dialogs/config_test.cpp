/*
 * Drives the settings dialog on a headless desktop from opening to closing. Stored settings go
 * into `data` first, openConfig() loads them into the controls, the test then changes controls,
 * and save() clicks Save or a cancel path closes the dialog. The outcome is read back from the
 * settings file, the registry, the registered hotkey, the message boxes and the widget form. The
 * order counts: a value put into `data` has to be there before openConfig(), and what Save did to
 * the widget's timer and weather line is read from the copies save() takes, not from the live
 * form.
 */
#include <string>
#include <vector>

#include "DialogFixture.h"
#include "core/Error.h"
#include "platform/Environment.h"
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/ErrorBox.h"
#include "scene/HudGroupBox.h"
#include "scene/HudWindow.h"
#include "scene/Label.h"
#include "scene/NumberBox.h"
#include "scene/RadioButton.h"
#include "scene/Text.h"

namespace tw::dialogs::test {
namespace {

using platform::BoxIcon;
using platform::RegistryRoot;

// Fixture state that outlives a click: save() fills timerAtSave and textAtSave, and
// refreshStarted() judges by that copied text, so both mean something after a save() and keep the
// values of the latest one.
class ConfigTest : public DialogTest {
 protected:
  TfConfig& c() { return *config; }
  // Clicks Save. What the handler left on the widget is taken as it ends: the
  // refresh it starts runs on a worker of its own, which soon sets the timer
  // and the weather line again.
  void save() {
    // The handler is copied out before it is replaced, as the wrapper has to call the dialog's own
    // code. A second save() on the same dialog wraps the wrapper: the dialog's handler still runs
    // once per click, and the two snapshots are taken once per layer, right after it.
    auto handler = c().ButtonSave->onClick;
    c().ButtonSave->onClick = [this, handler] {
      handler();
      timerAtSave = form->Timer2.interval();
      textAtSave = refreshText();
    };
    clickOn(*c().ButtonSave, c().window());
  }
  const std::vector<std::string>& cities() const { return config->StringComboBox2->items(); }
  // Null means that the autostart value is absent under the machine-wide key. The per-user key is
  // not looked at here; the test that needs it has a lookup of its own.
  const platform::HeadlessDesktop::RegistryValue* runValue() const {
    return desktop.findValue(RegistryRoot::LocalMachine, platform::kRunKeyPath,
                             platform::kAutostartValueName);
  }
  std::string refreshText() const { return form->elements().weather_1->text(); }
  // The first progress text of a refresh starts with "更新中".
  bool refreshStarted() const { return textAtSave.rfind(gbk(U"更新中"), 0) == 0; }

  uint32_t timerAtSave = 0;
  std::string textAtSave;
};

// Pins the layout row by row. Positions are absolute in the window even for nested controls:
// CheckBoxAutoRun at (43, 63) in HudGroupBox1 at (25, 41) lies 18 to the right of the group's
// corner and 22 below it. Tab orders count within one parent, which is why 0 occurs for a button,
// a check box and a radio button alike.
TEST_F(ConfigTest, FormHasEveryControlWithItsPlaceTabOrderAndText) {
  openConfig();
  struct Case {
    const char* name;
    const char* parent;
    float x, y, w, h;  // in the window
    int tab;
    std::u32string text;
  };
  const Case cases[] = {
      {"HudWindow1", "", 0, 0, 318, 356, 0, U"岚屿通"},
      {"ButtonSave", "HudWindow1", 119, 312, 80, 20, 1, U"保   存"},
      {"Button2", "HudWindow1", 210, 312, 80, 20, 0, U"取   消"},
      {"HudGroupBox1", "HudWindow1", 25, 41, 268, 136, 2, U"基本配置"},
      {"CheckBoxAutoRun", "HudGroupBox1", 43, 63, 120, 19, 0, U"开机自启动"},
      {"CheckBoxIsLocked", "HudGroupBox1", 43, 89, 234, 19, 1, U"锁定桌面 (不允许移动位置)"},
      {"Label3", "HudGroupBox1", 43, 115, 76, 15, 2, U"呼出快捷键"},
      {"ComboBoxHotKey", "HudGroupBox1", 119, 111, 150, 23, 3, U""},
      {"Label1", "HudGroupBox1", 43, 141, 42, 15, 5, U"每隔"},
      {"Label2", "HudGroupBox1", 152, 141, 150, 15, 4, U"分钟自动更新天气信息"},
      {"editInterval", "HudGroupBox1", 80, 139, 62, 21, 6, U""},
      {"HudGroupBox2", "HudWindow1", 26, 182, 266, 114, 4, U"定制城市"},
      {"RadioButtonAutoCity", "HudGroupBox2", 46, 203, 141, 19, 0, U"自动获取所在城市"},
      {"RadioButtonCity", "HudGroupBox2", 187, 203, 102, 19, 1, U"自定义城市"},
      {"Label5", "HudGroupBox2", 46, 263, 64, 15, 3, U"定制城市"},
      {"StringComboBox2", "HudGroupBox2", 106, 259, 163, 23, 2, U""},
      {"StringComboBox1", "HudWindow1", 106, 225, 163, 23, 3, U""},
      {"Label4", "HudWindow1", 48, 229, 62, 15, 5, U"所在省份"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    scene::Element* e = c().scene().find(k.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->scenePosition(), (scene::PointF{k.x, k.y}));
    EXPECT_EQ(e->size(), (scene::PointF{k.w, k.h}));
    EXPECT_EQ(e->tabOrder(), k.tab);
    if (*k.parent) {
      EXPECT_EQ(e->parent()->name(), k.parent);
    }
    // Text sits behind different accessors in different types, so the casts are tried one after
    // the other. A control that matches none is compared as the default-constructed string; a
    // radio button has to match one of the casts for its row to pass.
    std::string text;
    if (auto* b = dynamic_cast<scene::Button*>(e)) text = b->text();
    if (auto* b = dynamic_cast<scene::CheckBox*>(e)) text = b->text();
    if (auto* b = dynamic_cast<scene::Label*>(e)) text = b->text();
    if (auto* b = dynamic_cast<scene::HudGroupBox*>(e)) text = b->title();
    if (auto* b = dynamic_cast<scene::HudWindow*>(e)) text = b->title();
    EXPECT_EQ(text, gbk(k.text));
  }
  EXPECT_EQ(c().window().size(), (platform::Size{318, 356}));
  EXPECT_FALSE(c().HudWindow1->hitTest());
  EXPECT_EQ(c().RadioButtonAutoCity->groupName(), "radioCity");
  EXPECT_EQ(c().RadioButtonCity->groupName(), "radioCity");
  EXPECT_EQ(c().editInterval->minimum(), 5);
  EXPECT_EQ(c().editInterval->maximum(), 720);
  EXPECT_EQ(c().ComboBoxHotKey->items(),
            (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                                      "F11", "F12"}));
  std::vector<std::string> provinces;
  // 31 entries with 海南 at both index 14 and index 30, so a province is told apart by its index and
  // not by its text.
  for (auto p : {U"北京", U"上海", U"天津", U"重庆", U"黑龙江", U"吉林", U"辽宁", U"内蒙古",
                 U"河北", U"山西", U"陕西", U"山东", U"新疆",   U"西藏", U"海南", U"甘肃",
                 U"宁夏", U"河南", U"江苏", U"湖北", U"浙江",   U"安徽", U"福建", U"江西",
                 U"湖南", U"贵州", U"四川", U"广东", U"云南",   U"广西", U"海南"})
    provinces.push_back(gbk(p));
  EXPECT_EQ(c().StringComboBox1->items(), provinces);
}

TEST_F(ConfigTest, OpeningLoadsTheTemplateSettings) {
  openConfig();
  EXPECT_TRUE(c().CheckBoxAutoRun->checked());
  EXPECT_FALSE(c().CheckBoxIsLocked->checked());
  EXPECT_EQ(c().ComboBoxHotKey->selectedIndex(), 7);
  EXPECT_EQ(c().editInterval->value(), 120);
  EXPECT_EQ(c().editInterval->text(), "120");
  EXPECT_TRUE(c().RadioButtonAutoCity->checked());
  EXPECT_FALSE(c().RadioButtonCity->checked());
  EXPECT_EQ(c().StringComboBox1->selectedIndex(), -1);
  EXPECT_TRUE(cities().empty());
  EXPECT_GT(c().lines().size(), 100u);  // both sections
  EXPECT_EQ(fConfig, config.get());
  // Destroying the dialog has to clear the global pointer too, or it would point at a dead object.
  // c() must not be called from here on.
  config.reset();
  EXPECT_EQ(fConfig, nullptr);
}

// The stored settings name a city but no province, so the city box gets that one item while the
// province stays at -1. Saving then has to work from the city box alone, without a province being
// picked first.
TEST_F(ConfigTest, AStoredCityIsTheOnlyItemAndIsSavedAgainUnchanged) {
  data.set("city", gbk(U"北京"));
  openConfig();
  EXPECT_TRUE(c().RadioButtonCity->checked());
  EXPECT_FALSE(c().RadioButtonAutoCity->checked());
  EXPECT_EQ(cities(), std::vector<std::string>{gbk(U"北京")});
  EXPECT_EQ(c().StringComboBox2->selectedIndex(), 0);
  EXPECT_EQ(c().StringComboBox1->selectedIndex(), -1);
  save();
  EXPECT_TRUE(c().closed());
  EXPECT_EQ(data.get("city"), gbk(U"北京"));
  EXPECT_TRUE(host.messageBoxes().empty());
}

TEST_F(ConfigTest, ChoosingAProvinceListsItsGroupAndChecksCustomCity) {
  // The city group of a province is its index plus 1: index 0 reads group 01, 14 reads group 15
  // and 30 reads group 31.
  struct Case {
    int index;
    size_t count;
    std::u32string first, last;
  };
  const Case cases[] = {
      {0, 21, U"北京", U"海淀"},   // group 01, without "北京城区"
      {14, 8, U"西宁", U"海南"},   // the first "海南": group 15
      {30, 21, U"海口", U"琼山"},  // the second "海南": group 31
  };
  openConfig();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.index);
    // Back to auto before the choice, so that the switch to the custom city seen below comes from
    // the province box.
    c().RadioButtonAutoCity->setChecked(true);
    c().StringComboBox1->setSelectedIndex(k.index);
    EXPECT_TRUE(c().RadioButtonCity->checked());
    EXPECT_FALSE(c().RadioButtonAutoCity->checked());
    // The province box keeps its choice; the checked radio button clears nothing.
    EXPECT_EQ(c().StringComboBox1->selectedIndex(), k.index);
    ASSERT_EQ(cities().size(), k.count);
    EXPECT_EQ(cities().front(), gbk(k.first));
    EXPECT_EQ(cities().back(), gbk(k.last));
    EXPECT_EQ(std::count(cities().begin(), cities().end(), gbk(U"北京城区")), 0);
    EXPECT_EQ(c().StringComboBox2->selectedIndex(), -1);
  }
  // Setting the same province again raises the change too: the list is made
  // afresh and the picked city is gone.
  c().StringComboBox2->setSelectedIndex(4);
  c().StringComboBox1->setSelectedIndex(30);
  EXPECT_EQ(cities().size(), 21u);
  EXPECT_EQ(c().StringComboBox2->selectedIndex(), -1);
}

TEST_F(ConfigTest, SaveRefusesCustomCityWithoutACityUntilOneIsPicked) {
  data.set("city", gbk(U"北京"));
  openConfig();
  const std::string before = data.readSettings();
  pickRow(*c().StringComboBox1, c().window(), 1);  // 上海, by the pointer
  EXPECT_EQ(c().StringComboBox1->selectedIndex(), 1);
  EXPECT_EQ(c().StringComboBox2->selectedIndex(), -1);
  EXPECT_FALSE(cities().empty());
  // Two attempts, as a refusal must leave the dialog open and usable: the second click has to be
  // refused in just the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    host.clearMessageBoxes();
    save();
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const auto& box = host.messageBoxes()[0];
    EXPECT_EQ(box.text, U"当选择“自定义城市”时，“定制城市”不能办空！");
    EXPECT_EQ(box.caption, U"提示");
    EXPECT_EQ(box.icon, BoxIcon::Error);
    EXPECT_EQ(box.owner, &c().window());
    EXPECT_FALSE(c().closed());
    EXPECT_EQ(data.readSettings(), before);
    // The template has autostart checked, so a Save that went on would have created this value.
    // Its absence shows that a missing city stops Save before the registry is touched.
    EXPECT_EQ(runValue(), nullptr);
    EXPECT_FALSE(refreshStarted());
  }
  EXPECT_EQ(emptyCityMessage(), gbk(U"当选择“自定义城市”时，“定制城市”不能办空！"));
  pickRow(*c().StringComboBox2, c().window(), 2);
  const std::string chosen = c().StringComboBox2->selectedText();
  host.clearMessageBoxes();
  save();
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_TRUE(c().closed());
  EXPECT_EQ(data.get("city"), chosen);
  EXPECT_EQ(chosen, cities()[2]);
}

TEST_F(ConfigTest, AutoCityClearsBothBoxesAndSavesAutoWhateverTheyHeld) {
  openConfig();
  c().StringComboBox1->setSelectedIndex(3);
  c().StringComboBox2->setSelectedIndex(0);
  ASSERT_TRUE(c().RadioButtonCity->checked());
  clickOn(*c().RadioButtonAutoCity, c().window());
  EXPECT_TRUE(c().RadioButtonAutoCity->checked());
  EXPECT_EQ(c().StringComboBox1->selectedIndex(), -1);
  EXPECT_TRUE(cities().empty());
  EXPECT_EQ(c().StringComboBox2->selectedIndex(), -1);

  // With a city left in the box, the auto choice still wins.
  data.set("city", gbk(U"北京"));
  openConfig();
  // The city is put in after the switch to auto, because that switch empties the box, as the first
  // half shows.
  c().RadioButtonAutoCity->setChecked(true);
  c().StringComboBox2->setItems({gbk(U"上海")});
  c().StringComboBox2->setSelectedIndex(0);
  save();
  // Auto mode is stored as this fixed text in the city field, not as an absent or empty one.
  EXPECT_EQ(data.get("city"), gbk(U"自动获取"));
}

TEST_F(ConfigTest, IntervalBoxCommitsWithinFiveToSevenHundredTwenty) {
  struct Case {
    std::u32string typed;
    std::string shown;
  };
  // How the typed text becomes a number: letters drop out ("4a5b" gives 45), a fraction is cut
  // (7.9 gives 7, not 79), a minus sign counts (-8 is raised to 5, not read as 8), and the result
  // is held within 5 to 720 (1000 gives 720). Text without a digit leaves the 120 that was there
  // before.
  const Case cases[] = {
      {U"1000", "720"}, {U"7.9", "7"}, {U"3", "5"},  {U"abc", "120"},
      {U"4a5b", "45"},  {U"", "120"},  {U"-8", "5"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::unicodeToGbk(k.typed));
    // The round before saved its own result, and the rows that fall back need 120 to return to.
    data.set("interval", "120");
    openConfig();
    clickOn(*c().editInterval, c().window());
    for (int i = 0; i < 6; ++i) host.key(platform::Key::Backspace);
    host.typeText(k.typed);
    save();  // pressing Save takes the focus, which commits the box
    EXPECT_TRUE(c().closed());
    EXPECT_EQ(data.get("interval"), k.shown);
    EXPECT_EQ(timerAtSave, static_cast<uint32_t>(std::stoi(k.shown)) * 60000u);
  }
}

TEST_F(ConfigTest, AStoredIntervalBelowTheRangeShowsAndSavesFive) {
  data.set("interval", "3");
  openConfig();
  // The stored 3 is raised to the minimum while loading, so Save writes 5 although the box was not
  // edited.
  EXPECT_EQ(c().editInterval->text(), "5");
  save();
  EXPECT_EQ(data.get("interval"), "5");
  EXPECT_EQ(timerAtSave, 5u * 60000u);
}

TEST_F(ConfigTest, AStoredIntervalThatIsNoNumberIsReportedAndTheDialogStillOpens) {
  // The other settings differ from the template's (autostart on, unlocked, index 7, auto city), so
  // a load that stopped at the bad interval and left the defaults would be noticed.
  data.set("autoRun", "0");
  data.set("isLocked", "1");
  data.set("hotKey", "3");
  data.set("interval", "12x");
  data.set("city", gbk(U"上海"));
  openConfig();
  ASSERT_EQ(host.messageBoxes().size(), 1u);
  const auto& box = host.messageBoxes()[0];
  EXPECT_EQ(box.text, U"'12x' is not a valid integer value.");
  EXPECT_EQ(box.caption, platform::gbkToUnicode(scene::applicationTitle()));
  EXPECT_EQ(box.icon, BoxIcon::Stop);
  // Everything loaded but the interval, which keeps the form's 120; the city
  // controls show the stored city.
  EXPECT_FALSE(c().CheckBoxAutoRun->checked());
  EXPECT_TRUE(c().CheckBoxIsLocked->checked());
  EXPECT_EQ(c().ComboBoxHotKey->selectedIndex(), 3);
  EXPECT_EQ(c().editInterval->value(), 120);
  EXPECT_TRUE(c().RadioButtonCity->checked());
  EXPECT_EQ(cities(), std::vector<std::string>{gbk(U"上海")});
  EXPECT_EQ(c().StringComboBox2->selectedIndex(), 0);
  EXPECT_TRUE(c().window().visible());
  // A Save right after the failed opening keeps the city and puts a sound
  // interval back.
  save();
  EXPECT_EQ(host.messageBoxes().size(), 1u);
  EXPECT_EQ(data.get("interval"), "120");
  EXPECT_EQ(data.get("city"), gbk(U"上海"));
}

TEST_F(ConfigTest, AfterAFailedOpeningTheCityListsStillComeFromTheFile) {
  data.set("interval", "12x");
  openConfig();
  ASSERT_EQ(host.messageBoxes().size(), 1u);
  EXPECT_TRUE(c().RadioButtonAutoCity->checked());
  EXPECT_TRUE(cities().empty());
  // Filling the city box needs the city list, so a list here shows that the bad interval did not
  // keep it from being loaded.
  c().StringComboBox1->setSelectedIndex(1);
  EXPECT_FALSE(cities().empty());
  c().StringComboBox2->setSelectedIndex(0);
  save();
  EXPECT_EQ(data.get("interval"), "120");
  EXPECT_EQ(data.get("city"), cities()[0]);
}

TEST_F(ConfigTest, AHotKeyOutsideTheListShowsNoEntryAndIsSavedAgain) {
  data.set("hotKey", "20");
  openConfig();
  // The list has 12 entries, 0 to 11. The box keeps the stored 20 instead of dropping it, and an
  // index without an entry gives an empty text rather than a read past the end.
  EXPECT_EQ(c().ComboBoxHotKey->selectedIndex(), 20);
  EXPECT_EQ(c().ComboBoxHotKey->selectedText(), "");
  save();
  EXPECT_EQ(data.get("hotKey"), "20");
  // Key codes run from 112 for index 0, so index 20 gives 112 + 20 = 132 and the template's index
  // 7 gives 119.
  EXPECT_EQ(desktop.registeredKey(), 132);
}

TEST_F(ConfigTest, SaveAppliesEverySettingAndStartsARefresh) {
  openConfig();
  ASSERT_FALSE(form->locked());
  // Lock, hotkey and interval are set to values other than the template's, so a setting that Save
  // skipped would show. Autostart and city stay untouched and must be written all the same.
  c().CheckBoxIsLocked->setChecked(true);
  c().ComboBoxHotKey->setSelectedIndex(2);
  c().editInterval->setValue(30);
  save();
  EXPECT_TRUE(c().closed());
  EXPECT_EQ(data.get("autoRun"), "1");
  EXPECT_EQ(data.get("isLocked"), "1");
  EXPECT_EQ(data.get("hotKey"), "2");
  EXPECT_EQ(data.get("interval"), "30");
  EXPECT_EQ(data.get("city"), gbk(U"自动获取"));
  ASSERT_NE(runValue(), nullptr);
  EXPECT_EQ(runValue()->data, platform::autostartCommand(platform::executablePath()));
  EXPECT_TRUE(runValue()->expandable);
  EXPECT_TRUE(form->locked());
  EXPECT_EQ(timerAtSave, 30u * 60000u);
  EXPECT_EQ(desktop.registeredKey(), 114);  // F3
  EXPECT_TRUE(refreshStarted());
  // The new hotkey brings the widget to the front.
  EXPECT_TRUE(desktop.pressKey(114));
  ASSERT_EQ(desktop.activations().size(), 1u);
  EXPECT_EQ(desktop.activations()[0], &form->window());
}

TEST_F(ConfigTest, TheLockTakesEffectOnTheWidgetAtOnce) {
  // A fixed screen point, worked out once. It stays on the widget in both rounds because the
  // locked round moves nothing and the unlocked one moves the form back at its end.
  const Point panel = HeadlessUiHost::toScreen(widgetWindow(), {150, 60});
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    openConfig();
    c().CheckBoxIsLocked->setChecked(locked);
    save();
    config.reset();
    const Point before = form->position();
    host.drag(panel, {panel.x + 30, panel.y + 20});
    if (locked) {
      EXPECT_EQ(form->position(), before);
    } else {
      EXPECT_EQ(form->position(), (Point{before.x + 30, before.y + 20}));
      form->move(before);
    }
  }
}

TEST_F(ConfigTest, SavingWithoutAutostartDeletesTheValueEvenWhenAbsent) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    openConfig();
    c().CheckBoxAutoRun->setChecked(true);
    save();
    ASSERT_NE(runValue(), nullptr);
    openConfig();
    // A click inverts the box, which the dialog has just loaded as checked from the save above.
    clickOn(*c().CheckBoxAutoRun, c().window());
    ASSERT_FALSE(c().CheckBoxAutoRun->checked());
    save();
    EXPECT_EQ(runValue(), nullptr);
    EXPECT_EQ(data.get("autoRun"), "0");
  }
  openConfig();  // absent already: no report
  save();
  EXPECT_TRUE(host.messageBoxes().empty());
}

TEST_F(ConfigTest, AutostartOfAStandardUserGoesToTheUserKeyAndOffClearsBothKeys) {
  const auto userValue = [&] {
    return desktop.findValue(RegistryRoot::CurrentUser, platform::kRunKeyPath,
                             platform::kAutostartValueName);
  };
  // Writes to the machine-wide key are refused, as for a user without administrator rights;
  // autostart then has to land in the user's own key.
  desktop.refusedRoots = {RegistryRoot::LocalMachine};
  openConfig();
  c().CheckBoxAutoRun->setChecked(true);
  save();
  EXPECT_EQ(runValue(), nullptr);
  ASSERT_NE(userValue(), nullptr);
  // Later the machine-wide key is writable (a run with the rights) and holds
  // the value too; turning autostart off then clears both.
  desktop.refusedRoots.clear();
  desktop.setRegValue(RegistryRoot::LocalMachine, platform::kRunKeyPath,
                      platform::kAutostartValueName, "C:\\elsewhere.exe");
  desktop.refusedRoots = {RegistryRoot::LocalMachine};
  desktop.setRegValue(RegistryRoot::LocalMachine, platform::kRunKeyPath,
                      platform::kAutostartValueName, "C:\\elsewhere.exe");
  desktop.refusedRoots.clear();
  // Both values must exist at this point, or the checks after Save would pass without a removal.
  ASSERT_NE(runValue(), nullptr);
  ASSERT_NE(userValue(), nullptr);
  openConfig();
  c().CheckBoxAutoRun->setChecked(false);
  save();
  EXPECT_EQ(runValue(), nullptr);
  EXPECT_EQ(userValue(), nullptr);
  EXPECT_TRUE(host.messageBoxes().empty());
}

TEST_F(ConfigTest, AFailingRegistryIsNotReportedAndTheSettingsAreWrittenAllTheSame) {
  // Two failures at once: the registry takes no writes, and 119 is the key code of F8, the
  // template's hotkey, which is already taken. Neither may stop Save from writing the file and
  // closing the dialog.
  desktop.registryReadOnly = true;
  desktop.keysTakenElsewhere.insert(119);
  openConfig();
  c().editInterval->setValue(60);
  save();
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_EQ(runValue(), nullptr);
  EXPECT_EQ(data.get("interval"), "60");
  EXPECT_TRUE(c().closed());
}

TEST_F(ConfigTest, CancelAndTheCloseButtonChangeNothing) {
  // A value already in place lets the comparison notice both kinds of leak: a cancelled dialog
  // that overwrites it and, as the autostart box is unchecked below, one that deletes it.
  desktop.setRegValue(RegistryRoot::LocalMachine, platform::kRunKeyPath,
                      platform::kAutostartValueName, "old");
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    // The snapshots are taken before the dialog opens, so opening it is held to the same rule as
    // cancelling: no setting, registry value, timer or weather text may change.
    const std::string before = data.readSettings();
    const auto registry = desktop.registry();
    const uint32_t timer = form->Timer2.interval();
    const std::string weather = refreshText();
    openConfig();
    clickOn(*c().CheckBoxAutoRun, c().window());
    clickOn(*c().CheckBoxIsLocked, c().window());
    c().ComboBoxHotKey->setSelectedIndex(0);
    c().editInterval->setValue(700);
    c().StringComboBox1->setSelectedIndex(5);
    c().StringComboBox2->setSelectedIndex(1);
    if (way == 0) clickOn(*c().Button2, c().window());
    if (way == 1) clickOn(c().HudWindow1->closeButton(), c().window());
    if (way == 2) c().scene().onCloseRequest();
    EXPECT_TRUE(c().closed());
    EXPECT_FALSE(c().window().visible());
    EXPECT_EQ(data.readSettings(), before);
    EXPECT_EQ(desktop.registry(), registry);
    EXPECT_FALSE(form->locked());
    EXPECT_EQ(desktop.registeredKey(), 0);
    EXPECT_EQ(form->Timer2.interval(), timer);
    EXPECT_EQ(refreshText(), weather);
  }
}

TEST_F(ConfigTest, APressOnFreePanelMovesTheDialogAndOnAControlDoesNot) {
  openConfig();
  HeadlessWindow& w = headless(c().window());
  struct Case {
    const char* what;
    Point client;
    bool moves;
  };
  // Points are in client coordinates and lie inside the control named: (150, 322) falls within
  // ButtonSave, which spans 119 to 199 across and 312 to 332 down. A label counts as free panel,
  // while a control that takes presses holds the dialog in place.
  const Case cases[] = {
      {"title strip", {100, 20}, true},
      {"panel below the buttons", {60, 338}, true},
      {"inside the first group", {200, 150}, true},
      {"a label", {50, 122}, true},
      {"save button", {150, 322}, false},
      {"check box", {60, 72}, false},
      {"province box", {150, 236}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Point before = w.position();
    const Point from = HeadlessUiHost::toScreen(w, k.client);
    host.drag(from, {from.x + 15, from.y + 10});
    host.pump();
    // The press on the province box may have left its list open, which must not carry over into
    // the next row.
    c().StringComboBox1->close();
    if (k.moves) {
      EXPECT_EQ(w.position(), (Point{before.x + 15, before.y + 10}));
    } else {
      EXPECT_EQ(w.position(), before);
    }
    w.move(before);
  }
  // The margin outside the panel's shadow lets presses through to what lies below.
  EXPECT_FALSE(w.takesInputAt(HeadlessUiHost::toScreen(w, {0, 0})));
}

}  // namespace
}  // namespace tw::dialogs::test
