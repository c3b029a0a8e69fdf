#include "dialogs/Dialogs.h"

#include "dialogs/FormAbout.h"
#include "widget/UnitMain.h"

namespace tw::dialogs {

TfConfig::EditHotKey desktopHotKey(widget::TFormMain& main, platform::Desktop& desktop) {
  return [&main, &desktop](int virtualKey) {
    desktop.registerHotKey(main.window(), virtualKey,
                           [&main, &desktop] { desktop.activateWindow(main.window()); });
  };
}

void installDialogs(widget::TFormMain& main, platform::Desktop& desktop,
                    TfConfig::EditHotKey editHotKey) {
  if (!editHotKey) editHotKey = desktopHotKey(main, desktop);
  main.onConfigClick = [&main, &desktop, editHotKey] {
    TfConfig dialog(main, &desktop, editHotKey);
    dialog.ShowModal();
  };
  main.onAboutClick = [&main, &desktop] {
    TfAbout dialog(main, &desktop);
    dialog.ShowModal();
  };
}

}  // namespace tw::dialogs
