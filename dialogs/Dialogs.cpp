#include "dialogs/Dialogs.h"

#include "dialogs/FormAbout.h"
#include "widget/UnitMain.h"

namespace tw::dialogs {

void installDialogs(widget::TFormMain& main, platform::Desktop& desktop) {
  main.onConfigClick = [&main] {
    TfConfig dialog(main);
    dialog.ShowModal();
  };
  main.onAboutClick = [&main, &desktop] {
    TfAbout dialog(main, &desktop);
    dialog.ShowModal();
  };
}

}  // namespace tw::dialogs
