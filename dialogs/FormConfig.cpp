#include "dialogs/FormConfig.h"

#include <array>
#include <exception>

#include "core/Error.h"
#include "core/Settings.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "scene/Button.h"
#include "scene/CheckBox.h"
#include "scene/DropDownList.h"
#include "scene/ErrorBox.h"
#include "scene/HudGroupBox.h"
#include "scene/HudWindow.h"
#include "scene/Label.h"
#include "scene/NumberBox.h"
#include "scene/RadioButton.h"
#include "weather/CityCode.h"
#include "widget/UnitMain.h"

namespace tw::dialogs {

TfConfig* fConfig = nullptr;

namespace {

constexpr std::string_view kRadioGroup = "radioCity";

// Position p of the province box lists province group p; "海南" stands at 15
// and at 31, each for its own group.
constexpr std::array<std::u32string_view, 31> kProvinces = {
    U"北京", U"上海", U"天津", U"重庆", U"黑龙江", U"吉林", U"辽宁", U"内蒙古",
    U"河北", U"山西", U"陕西", U"山东", U"新疆",   U"西藏", U"海南", U"甘肃",
    U"宁夏", U"河南", U"江苏", U"湖北", U"浙江",   U"安徽", U"福建", U"江西",
    U"湖南", U"贵州", U"四川", U"广东", U"云南",   U"广西", U"海南"};

template <class T>
T& place(scene::Element& parent, std::string name, float x, float y, float w, float h, int tab) {
  auto& e = parent.add<T>(std::move(name));
  e.setBounds(x, y, w, h);
  e.setTabOrder(tab);
  return e;
}

scene::Label& label(scene::Element& parent, std::string name, float x, float y, float w, int tab,
                    std::u32string_view text) {
  auto& l = place<scene::Label>(parent, std::move(name), x, y, w, 15, tab);
  l.setText(platform::unicodeToGbk(text));
  return l;
}

scene::DropDownList& dropDown(scene::Element& parent, std::string name, float x, float y, float w,
                              int tab) {
  return place<scene::DropDownList>(parent, std::move(name), x, y, w, 23, tab);
}

}  // namespace

std::string emptyCityMessage() {
  return platform::unicodeToGbk(U"当选择“自定义城市”时，“定制城市”不能办空！");
}

TfConfig::TfConfig(widget::TFormMain& main)
    : main_(main), dialog_(main.vxScene1().host(), main.window(), U"岚屿通", {kWidth, kHeight}) {
  buildForm();
  fConfig = this;
  // An error while loading is shown once; the dialog opens all the same, with
  // everything loaded that the error did not concern.
  scene::runGuarded(dialog_.host(), &main_.window(), [this] { FormCreate(); });
  // After a failed opening the city lists still come from the file, so a
  // province can be chosen and a Save puts a sound interval back.
  if (!linesLoaded_) scene::runGuarded(dialog_.host(), &main_.window(), [this] { loadLines(); });
}

TfConfig::~TfConfig() {
  if (fConfig == this) fConfig = nullptr;
}

void TfConfig::buildForm() {
  scene::Scene& s = dialog_.scene();
  s.root().setHitTest(false);

  HudWindow1 = &place<scene::HudWindow>(s.root(), "HudWindow1", 0, 0, kWidth, kHeight, 0);
  HudWindow1->setTitle(platform::unicodeToGbk(U"岚屿通"));
  // Free parts of the panel move the dialog.
  HudWindow1->setHitTest(false);
  HudWindow1->onClose = [this] { Close(); };

  ButtonSave = &place<scene::Button>(*HudWindow1, "ButtonSave", 119, 312, 80, 20, 1);
  ButtonSave->setText(platform::unicodeToGbk(U"保   存"));
  Button2 = &place<scene::Button>(*HudWindow1, "Button2", 210, 312, 80, 20, 0);
  Button2->setText(platform::unicodeToGbk(U"取   消"));

  HudGroupBox1 = &place<scene::HudGroupBox>(*HudWindow1, "HudGroupBox1", 25, 41, 268, 136, 2);
  HudGroupBox1->setTitle(platform::unicodeToGbk(U"基本配置"));
  HudGroupBox1->setHitTest(false);
  CheckBoxAutoRun = &place<scene::CheckBox>(*HudGroupBox1, "CheckBoxAutoRun", 18, 22, 120, 19, 0);
  CheckBoxAutoRun->setText(platform::unicodeToGbk(U"开机自启动"));
  CheckBoxAutoRun->setChecked(true);
  CheckBoxIsLocked = &place<scene::CheckBox>(*HudGroupBox1, "CheckBoxIsLocked", 18, 48, 234, 19, 1);
  CheckBoxIsLocked->setText(platform::unicodeToGbk(U"锁定桌面 (不允许移动位置)"));
  Label3 = &label(*HudGroupBox1, "Label3", 18, 74, 76, 2, U"呼出快捷键");
  ComboBoxHotKey = &dropDown(*HudGroupBox1, "ComboBoxHotKey", 94, 70, 150, 3);
  std::vector<std::string> keys;
  for (int i = 1; i <= 12; ++i) keys.push_back("F" + std::to_string(i));
  ComboBoxHotKey->setItems(std::move(keys));
  ComboBoxHotKey->setSelectedIndex(7);
  Label1 = &label(*HudGroupBox1, "Label1", 18, 100, 42, 5, U"每隔");
  Label2 = &label(*HudGroupBox1, "Label2", 127, 100, 150, 4, U"分钟自动更新天气信息");
  editInterval = &place<scene::NumberBox>(*HudGroupBox1, "editInterval", 55, 98, 62, 21, 6);
  editInterval->setRange(kMinInterval, kMaxInterval);
  editInterval->setValue(120);

  HudGroupBox2 = &place<scene::HudGroupBox>(*HudWindow1, "HudGroupBox2", 26, 182, 266, 114, 4);
  HudGroupBox2->setTitle(platform::unicodeToGbk(U"定制城市"));
  HudGroupBox2->setHitTest(false);
  RadioButtonAutoCity =
      &place<scene::RadioButton>(*HudGroupBox2, "RadioButtonAutoCity", 20, 21, 141, 19, 0);
  RadioButtonAutoCity->setGroupName(std::string(kRadioGroup));
  RadioButtonAutoCity->setText(platform::unicodeToGbk(U"自动获取所在城市"));
  RadioButtonAutoCity->setChecked(true);
  RadioButtonCity =
      &place<scene::RadioButton>(*HudGroupBox2, "RadioButtonCity", 161, 21, 102, 19, 1);
  RadioButtonCity->setGroupName(std::string(kRadioGroup));
  RadioButtonCity->setText(platform::unicodeToGbk(U"自定义城市"));
  Label5 = &label(*HudGroupBox2, "Label5", 20, 81, 64, 3, U"定制城市");
  StringComboBox2 = &dropDown(*HudGroupBox2, "StringComboBox2", 80, 77, 163, 2);

  // The province box and its label belong to the frame, though they lie in
  // the second group's area.
  StringComboBox1 = &dropDown(*HudWindow1, "StringComboBox1", 106, 225, 163, 3);
  std::vector<std::string> provinces;
  for (auto p : kProvinces) provinces.push_back(platform::unicodeToGbk(p));
  StringComboBox1->setItems(std::move(provinces));
  Label4 = &label(*HudWindow1, "Label4", 48, 229, 62, 5, U"所在省份");

  // The drop-downs and the number box are named by the labels beside them.
  ComboBoxHotKey->setAccessibleName(Label3->text());
  editInterval->setAccessibleName(Label1->text() + " " + Label2->text());
  StringComboBox2->setAccessibleName(Label5->text());
  StringComboBox1->setAccessibleName(Label4->text());

  // The keyboard: Tab follows the layout; Enter saves and Escape cancels from
  // anywhere; Alt with the letter shown after a text reaches its control.
  s.setTabInLayoutOrder(true);
  s.setDefaultButton(ButtonSave);
  s.setCancelButton(Button2);
  CheckBoxAutoRun->setAccessKey('a');
  CheckBoxIsLocked->setAccessKey('l');
  Label3->setAccessKey('k');
  Label3->setAccessTarget(ComboBoxHotKey);
  Label1->setAccessKey('i');
  Label1->setAccessTarget(editInterval);
  RadioButtonAutoCity->setAccessKey('u');
  RadioButtonCity->setAccessKey('m');
  Label4->setAccessKey('p');
  Label4->setAccessTarget(StringComboBox1);
  Label5->setAccessKey('c');
  Label5->setAccessTarget(StringComboBox2);
  ButtonSave->setAccessKey('s');

  // The handlers are wired after the form's own values are set, as a form
  // streams its properties before its events run.
  StringComboBox1->onChange = [this] { StringComboBox1Change(); };
  RadioButtonAutoCity->onChange = [this] { RadioButtonAutoCityChange(); };
  ButtonSave->onClick = [this] { ButtonSaveClick(); };
  Button2->onClick = [this] { Button2Click(); };
}

std::string TfConfig::settingsPath() const {
  return main_.settings().dataFolder + "weatherConfig.ini";
}

void TfConfig::FormCreate() {
  const core::Settings settings(main_.settings().dataFolder);
  CheckBoxAutoRun->setChecked(settings.readAutoRunFlag());
  CheckBoxIsLocked->setChecked(settings.readIsLocked());
  ComboBoxHotKey->setSelectedIndex(settings.readHotKey());
  // A stored interval that is no whole number is reported once the rest is
  // loaded: the box keeps the form's 120, and the city controls still show
  // the stored city, so a Save right after the failed opening keeps it.
  std::exception_ptr badInterval;
  try {
    editInterval->setValue(settings.readInterval());
  } catch (const core::Error&) {
    badInterval = std::current_exception();
  }
  if (settings.readCity() != core::kAutoCity) {
    RadioButtonCity->setChecked(true);
    StringComboBox2->clear();
    StringComboBox2->addItem(settings.ini().readString(core::kConfigSection, "city", ""));
    StringComboBox2->setSelectedIndex(0);
  }
  loadLines();
  if (badInterval) std::rethrow_exception(badInterval);
}

void TfConfig::loadLines() {
  // A settings file that is missing reads as defaults; it lists no cities.
  lines_.clear();
  linesLoaded_ = true;
  if (platform::fs::fileExists(settingsPath())) lines_.loadFromFile(settingsPath());
}

void TfConfig::StringComboBox1Change() {
  const int index = StringComboBox1->selectedIndex();
  const int count = static_cast<int>(StringComboBox1->items().size());
  const bool selected = index >= 0 && index < count;
  if (selected) RadioButtonCity->setChecked(true);
  StringComboBox2->clear();
  // No selection is group "00", which lists nothing.
  if (selected) {
    for (std::string& city : weather::ProvinceToCities(lines_, index + 1))
      StringComboBox2->addItem(std::move(city));
  }
}

void TfConfig::RadioButtonAutoCityChange() {
  if (!RadioButtonAutoCity->checked()) return;
  StringComboBox1->setSelectedIndex(-1);
  StringComboBox2->setSelectedIndex(-1);
}

void TfConfig::ButtonSaveClick() {
  const int cityIndex = StringComboBox2->selectedIndex();
  const bool citySelected =
      cityIndex >= 0 && cityIndex < static_cast<int>(StringComboBox2->items().size());
  if (RadioButtonCity->checked() && !citySelected) {
    dialog_.host().messageBox(platform::gbkToUnicode(emptyCityMessage()), U"提示",
                              platform::BoxIcon::Error, &window());
    return;
  }
  // Save is pressed with a click, which has committed the number box already;
  // a commit here also covers a save by the keyboard and changes nothing else.
  editInterval->commit();

  // Every value is written first, all five as one replacement of the file
  // (a kill meanwhile leaves the old settings or the new ones), then the
  // widget applies them all at once.
  widget::TFormMain::SavedSettings saved;
  saved.autoRun = CheckBoxAutoRun->checked();
  saved.locked = CheckBoxIsLocked->checked();
  saved.hotKey = ComboBoxHotKey->selectedIndex();
  saved.intervalMinutes = editInterval->value();
  core::DialogSettings values;
  values.autoRun = saved.autoRun;
  values.isLocked = saved.locked;
  values.hotKey = saved.hotKey;
  values.interval = editInterval->text();
  values.city = RadioButtonAutoCity->checked() ? std::string(core::kAutoCity)
                                               : StringComboBox2->selectedText();
  core::Settings(main_.settings().dataFolder).writeDialogSettings(values);
  main_.applySettings(saved, platform::executablePath());

  main_.RefreshInfo();
  Close();
}

void TfConfig::Button2Click() { Close(); }

}  // namespace tw::dialogs
