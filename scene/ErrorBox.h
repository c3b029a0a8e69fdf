#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/UiHost.h"

namespace tw::scene {

// The application title, GBK: the caption of every error box. It starts as
// the program's title "岚鹊 - 天气预报"; the program entry may set it again.
const std::string& applicationTitle();
void setApplicationTitle(std::string gbkTitle);

// The one error box: the error's text by the error-box rule, the application
// title as caption, a stop icon.
void showErrorBox(platform::UiHost& host, std::string_view gbkText, platform::HostWindow* owner);

// Runs `action` as an event, timer or creation handler: whatever escapes it is
// shown in the error box and the program goes on.
void runGuarded(platform::UiHost& host, platform::HostWindow* owner,
                const std::function<void()>& action);

}  // namespace tw::scene
