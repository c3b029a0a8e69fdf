#pragma once

#include <string>
#include <string_view>

#include "core/LineList.h"
#include "dialogs/DialogWindow.h"
#include "scene/Forward.h"

namespace tw::widget {
class TFormMain;
}

namespace tw::dialogs {

// The settings dialog: a frameless 318 x 356 window with a HUD frame, the
// five settings of [CONFIG] in weatherConfig.ini and Save / Cancel. It is
// made for one opening: the constructor builds the form and runs FormCreate,
// ShowModal() runs it over the widget, and the object goes when it has closed.
class TfConfig {
 public:
  static constexpr int kWidth = 318;
  static constexpr int kHeight = 356;
  static constexpr int kMinInterval = 5;
  static constexpr int kMaxInterval = 720;

  // The settings file is DataFolder + "weatherConfig.ini", with the widget's
  // data folder. A Save hands what it wrote to the widget
  // (TFormMain::applySettings), which applies it through its own desktop.
  explicit TfConfig(widget::TFormMain& main);
  ~TfConfig();
  TfConfig(const TfConfig&) = delete;
  TfConfig& operator=(const TfConfig&) = delete;

  scene::Scene& scene() { return dialog_.scene(); }
  platform::HostWindow& window() { return dialog_.window(); }
  void ShowModal() { dialog_.ShowModal(); }
  void openFromKeyboard() { dialog_.openFromKeyboard(); }
  void Close() { dialog_.Close(); }
  bool closed() const { return dialog_.closed(); }

  // The settings file's lines as read when the dialog opened.
  const core::LineList& lines() const { return lines_; }

  // ---- the form's controls
  scene::HudWindow* HudWindow1 = nullptr;
  scene::Button* ButtonSave = nullptr;
  scene::Button* Button2 = nullptr;
  scene::HudGroupBox* HudGroupBox1 = nullptr;
  scene::CheckBox* CheckBoxAutoRun = nullptr;
  scene::CheckBox* CheckBoxIsLocked = nullptr;
  scene::Label* Label3 = nullptr;
  scene::DropDownList* ComboBoxHotKey = nullptr;
  scene::Label* Label1 = nullptr;
  scene::Label* Label2 = nullptr;
  scene::NumberBox* editInterval = nullptr;
  scene::HudGroupBox* HudGroupBox2 = nullptr;
  scene::RadioButton* RadioButtonAutoCity = nullptr;
  scene::RadioButton* RadioButtonCity = nullptr;
  scene::Label* Label5 = nullptr;
  scene::DropDownList* StringComboBox2 = nullptr;  // the city box
  scene::DropDownList* StringComboBox1 = nullptr;  // the province box
  scene::Label* Label4 = nullptr;

  // ---- handlers
  void FormCreate();
  void StringComboBox1Change();
  void RadioButtonAutoCityChange();
  void ButtonSaveClick();
  void Button2Click();

 private:
  void buildForm();
  std::string settingsPath() const;
  void loadLines();

  widget::TFormMain& main_;
  DialogWindow dialog_;
  core::LineList lines_;
  bool linesLoaded_ = false;
};

// The validation message of Save, GBK.
std::string emptyCityMessage();

// The settings dialog while one is open.
extern TfConfig* fConfig;

}  // namespace tw::dialogs
