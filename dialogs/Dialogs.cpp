#include "dialogs/Dialogs.h"

#include "dialogs/FormAbout.h"
#include "widget/DesktopIntegration.h"
#include "widget/UnitMain.h"

namespace tw::dialogs {

namespace {

// A dialog opened from the widget's keyboard gives the keyboard back where it
// was when it closes: the widget active again and the button that opened the
// dialog focused, which a screen reader hears. (The widget lost the keyboard
// to the dialog.)
template <class Dialog, class... Args>
void openFromWidget(widget::TFormMain& main, Args&&... args) {
  const bool keyboard = main.keyboardMode();
  scene::Element* opener = main.vxScene1().focused();
  {
    Dialog dialog(main, std::forward<Args>(args)...);
    if (keyboard) dialog.openFromKeyboard();
    dialog.ShowModal();
  }
  if (!keyboard || main.closed()) return;
  if (platform::Desktop* desktop = main.desktop()) widget::activationWin(*desktop, &main.window());
  main.takeKeyboard(opener);
}

}  // namespace

void installDialogs(widget::TFormMain& main, platform::Desktop& desktop) {
  main.onConfigClick = [&main] { openFromWidget<TfConfig>(main); };
  main.onAboutClick = [&main, &desktop] { openFromWidget<TfAbout>(main, &desktop); };
}

}  // namespace tw::dialogs
