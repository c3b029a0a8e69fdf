#pragma once

#include "dialogs/FormConfig.h"
#include "platform/Desktop.h"

namespace tw::widget {
class TFormMain;
}

namespace tw::dialogs {

// Fills the widget's settings and about hooks: each click makes a new dialog
// owned by the widget, runs it modally centred over it and destroys it once
// it has closed. The settings dialog applies a Save through the widget; the
// about dialog opens its page through `desktop`.
void installDialogs(widget::TFormMain& main, platform::Desktop& desktop);

}  // namespace tw::dialogs
