#pragma once

#include <optional>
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
// is open below its box, with the pointer on its third row.
platform::Bitmap drawDialog(platform::headless::HeadlessUiHost& host, widget::TFormMain& form,
                            DialogShot shot);

}  // namespace tw::snapshot
