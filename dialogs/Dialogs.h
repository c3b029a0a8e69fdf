#pragma once

#include "dialogs/FormConfig.h"
#include "platform/Desktop.h"

namespace tw::widget {
class TFormMain;
}

namespace tw::dialogs {

// Fills the widget's settings and about hooks: each click makes a new dialog
// owned by the widget, runs it modally centred over it and destroys it once
// it has closed. `editHotKey` registers the chosen function key; without one,
// the key is registered through `desktop` and brings the widget to the front.
void installDialogs(widget::TFormMain& main, platform::Desktop& desktop,
                    TfConfig::EditHotKey editHotKey = {});

// The hotkey registration used when the program gives none.
TfConfig::EditHotKey desktopHotKey(widget::TFormMain& main, platform::Desktop& desktop);

}  // namespace tw::dialogs
