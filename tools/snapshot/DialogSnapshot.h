#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Bitmap.h"
#include "platform/headless/HeadlessUiHost.h"
#include "widget/UnitMain.h"

namespace tw::snapshot {

// The dialogs the snapshot tool can draw over the widget.
enum class DialogShot { Config, ConfigOpen, About };

std::optional<DialogShot> parseDialogShot(std::string_view name);

// Opens the dialog over `form` as its button does, without the modal loop,
// and returns what the screen shows of it; for ConfigOpen the province list
// is open below its box, with the pointer on its third row. A `focus` names
// the control that has the focus as the keyboard gave it (the ring shown);
// `accessKeys` draws it with Alt held.
platform::Bitmap drawDialog(platform::headless::HeadlessUiHost& host, widget::TFormMain& form,
                            DialogShot shot, const std::string& focus = {},
                            bool accessKeys = false);

// Gives the named element of `scene` the focus as the keyboard does, and
// shows the access keys when asked. False when no such element exists.
bool focusAsFromKeyboard(platform::headless::HeadlessUiHost& host, scene::Scene& scene,
                         const std::string& focus, bool accessKeys);

}  // namespace tw::snapshot
