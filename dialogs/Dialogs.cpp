#include "dialogs/Dialogs.h"

#include "dialogs/FormAbout.h"
#include "widget/UnitMain.h"

namespace tw::dialogs {

void installDialogs(widget::TFormMain& main, platform::Desktop& desktop) {
  // A dialog opened from the widget's keyboard use goes on with the keyboard.
  main.onConfigClick = [&main] {
    TfConfig dialog(main);
    if (main.keyboardMode()) dialog.openFromKeyboard();
    dialog.ShowModal();
  };
  main.onAboutClick = [&main, &desktop] {
    TfAbout dialog(main, &desktop);
    if (main.keyboardMode()) dialog.openFromKeyboard();
    dialog.ShowModal();
  };
}

}  // namespace tw::dialogs
