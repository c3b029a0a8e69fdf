#include "scene/ErrorBox.h"

#include <exception>

#include "core/Error.h"
#include "platform/Gbk.h"

namespace tw::scene {

namespace {
// "岚鹊 - 天气预报" in GBK.
std::string& titleStorage() {
  static std::string title = "\xE1\xB0\xC8\xB5 - \xCC\xEC\xC6\xF8\xD4\xA4\xB1\xA8";
  return title;
}
}  // namespace

const std::string& applicationTitle() { return titleStorage(); }

void setApplicationTitle(std::string gbkTitle) { titleStorage() = std::move(gbkTitle); }

void showErrorBox(platform::UiHost& host, std::string_view gbkText, platform::HostWindow* owner) {
  host.messageBox(platform::gbkToUnicode(core::errorBoxText(gbkText)),
                  platform::gbkToUnicode(applicationTitle()), platform::BoxIcon::Stop, owner);
}

void runGuarded(platform::UiHost& host, platform::HostWindow* owner,
                const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    // core::Error carries the user's text in GBK; other errors carry ASCII,
    // which GBK holds as it is.
    showErrorBox(host, e.what(), owner);
  } catch (...) {
    showErrorBox(host, "Unknown error", owner);
  }
}

}  // namespace tw::scene
