#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"
#include "platform/Gbk.h"
#include "platform/Resources.h"
#include "platform/headless/HeadlessDesktop.h"
#include "platform/headless/HeadlessUiHost.h"
#include "scene/Text.h"
#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"
#include "weather/Refresh.h"
#include "widget/Startup.h"
#include "widget/UnitMain.h"

namespace tw::widget::test {

using platform::Point;
using platform::headless::HeadlessUiHost;
using platform::headless::HeadlessWindow;

using tw::test::gbk;

// The 35 data files with the resources they come from, in installation order.
struct DataFile {
  std::string resource;
  std::string relative;  // below the data folder, with "/"
};
inline std::vector<DataFile> dataFiles() {
  std::vector<DataFile> files;
  for (int n = 1; n <= 31; ++n)
    files.push_back({"png" + std::to_string(n), "icons/" + std::to_string(n) + ".png"});
  files.push_back({"weatherConfig", "weatherConfig.ini"});
  files.push_back({"CacheInfo", "CacheInfo.ini"});
  files.push_back({"weatherICO", "icons/weatherICO.ini"});
  return files;
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An empty data folder of its own (nothing installed), a headless desktop,
// and the program's widget window made by the startup sequence on demand.
// Refreshes are recorded instead of reaching the network.
class StartupTest : public ::testing::Test {
 protected:
  static constexpr char kExe[] = "C:\\Program Files\\TolvaneWeather\\TolvaneWeather.exe";

  ~StartupTest() override { form.reset(); }

  // Runs the program's start: the window made, its creation handler run, shown.
  // `dataFolder` replaces the test's own folder when given.
  void start(const std::string& dataFolder = {}) {
    const WidgetSettings settings{dataFolder.empty() ? data_.path() : dataFolder, {}, {}};
    form = createFormMain(host, desktop, settings, kExe, [this](TFormMain& f) {
      f.startWorker = [this](const weather::RefreshSettings& s) { refreshes.push_back(s); };
      f.today = [] { return core::Date{2026, 12, 16}; };
    });
    form->show();
    host.pump();
  }
  // Closes the window as the tool strip's close button does, and lets it go.
  void closeAndEnd() {
    form->close();
    host.pump();
    form.reset();
  }

  std::filesystem::path path(std::string_view relative) const {
    return data_.native() / std::filesystem::path(relative);
  }
  void write(std::string_view relative, std::string_view bytes) const {
    std::filesystem::create_directories(path(relative).parent_path());
    std::ofstream(path(relative), std::ios::binary | std::ios::trunc) << bytes;
  }
  // A settings file holding the template's [CONFIG] lines with one line changed.
  void writeConfig(std::string_view lines) const {
    write("weatherConfig.ini", "[CONFIG]\r\n" + std::string(lines) + "\r\n");
  }
  const std::string& folder() const { return data_.path(); }
  core::Settings settings() const { return core::Settings(data_.path()); }

  HeadlessWindow& window() { return static_cast<HeadlessWindow&>(form->window()); }
  const MainElements& el() const { return form->elements(); }
  const platform::HeadlessDesktop::RegistryValue* runValue() const {
    return desktop.findValue(platform::RegistryRoot::LocalMachine, platform::kRunKeyPath,
                             platform::kAutostartValueName);
  }
  std::vector<std::u32string> boxTexts() const {
    std::vector<std::u32string> texts;
    for (const auto& box : host.messageBoxes()) texts.push_back(box.text);
    return texts;
  }

  HeadlessUiHost host;
  platform::HeadlessDesktop desktop;
  std::unique_ptr<TFormMain> form;
  std::vector<weather::RefreshSettings> refreshes;

 private:
  tw::test::TempFolder data_{"tw-startup"};
};

}  // namespace tw::widget::test
