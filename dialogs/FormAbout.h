#pragma once

#include <string>

#include "dialogs/DialogWindow.h"
#include "platform/Desktop.h"
#include "scene/Forward.h"

namespace tw::widget {
class TFormMain;
}

namespace tw::dialogs {

// The about dialog: a frameless 297 x 342 window with the program's name,
// logo and description, a link spot that opens the about page, and "取   消".
// Made for one opening, like the settings dialog.
class TfAbout {
 public:
  static constexpr int kWidth = 297;
  static constexpr int kHeight = 342;

  // `desktop` may be null where there is no shell; the link spot then does nothing.
  TfAbout(widget::TFormMain& main, platform::Desktop* desktop);
  ~TfAbout();
  TfAbout(const TfAbout&) = delete;
  TfAbout& operator=(const TfAbout&) = delete;

  scene::Scene& scene() { return dialog_.scene(); }
  platform::HostWindow& window() { return dialog_.window(); }
  void ShowModal() { dialog_.ShowModal(); }
  void openFromKeyboard() { dialog_.openFromKeyboard(); }
  void Close() { dialog_.Close(); }
  bool closed() const { return dialog_.closed(); }

  // ---- the form's elements
  scene::Background* Root1 = nullptr;
  scene::Layout* Layout1 = nullptr;
  scene::Rectangle* Rectangle1 = nullptr;
  scene::Rectangle* Rectangle2 = nullptr;
  scene::Rectangle* Rectangle3 = nullptr;
  scene::Image* Image1 = nullptr;
  scene::Text* Text1 = nullptr;
  scene::Text* Text2 = nullptr;
  scene::Rectangle* Rectangle4 = nullptr;
  scene::Button* Button1 = nullptr;
  scene::Text* Text6 = nullptr;
  scene::Text* Text3 = nullptr;
  scene::Text* Text4 = nullptr;
  scene::Text* Text5 = nullptr;

  // ---- handlers
  void Button1Click();
  void Text5Click();

  // Build-time settings: the page of the link spot (UTF-8), the address at the
  // end of the free-use sentence and the credit line (both GBK).
  static std::u32string aboutPageUrl();
  static std::string siteAddress();
  static std::string creditLine();

 private:
  void buildForm();

  platform::Desktop* desktop_;
  DialogWindow dialog_;
};

// The about dialog while one is open.
extern TfAbout* fAbout;

}  // namespace tw::dialogs
