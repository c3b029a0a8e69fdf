// snapshot --data <folder> --out widget.png [--strip] [--dialog config|config-open|about]
//          [--scale <factor>] [--clock <unix seconds>] [--focus <element>] [--alt]
//          [--high-contrast] [--outlook]
//
// Draws the widget window from the data files of <folder> (CacheInfo.ini,
// icons\weatherICO.ini, icons\N.png) exactly as the program composes it and
// writes the window's image as a PNG. The embedded templates are installed
// into a temporary folder and the files of <folder> copied over them, so a
// file the folder lacks falls back to its template; the folder itself is
// only read. --strip moves the pointer onto the widget and lets the tool
// strip's fade-in finish. --dialog draws that dialog as it opens over the
// widget (config-open: with the province list open) instead of the widget.
// --scale draws at a screen's scale (1.5 for 144 dpi; 1 by default).
// --clock judges the cache's now, air and warning parts at that moment
// instead of the system clock's. --focus gives the named element the focus
// as the keyboard does (the widget takes the keyboard as from its hotkey),
// so its focus ring shows; --alt draws the window with Alt held (access
// keys shown); --high-contrast draws in the system's high-contrast colours
// (white on black, as Windows' "High Contrast Black" has them). --outlook
// draws the 24-hour outlook's flyout as it opens from the widget (the
// folder's NextHours.ini) instead of the widget.

#include "scene/raster/Snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/Installer.h"
#include "platform/headless/HeadlessUiHost.h"
#include "tools/snapshot/DialogSnapshot.h"
#include "widget/UnitMain.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: snapshot [--data <folder>] --out <file.png> [--strip] [--dialog "
               "config|config-open|about] [--scale <factor>] [--clock <unix seconds>] "
               "[--focus <element>] [--alt] [--high-contrast] [--outlook]\n");
  return 2;
}

// A temporary data folder that goes away with the tool.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-snapshot-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tw;
  std::string data;
  std::string out;
  bool strip = false;
  bool alt = false;
  bool highContrast = false;
  bool outlook = false;
  std::string focus;
  float scale = 1;
  long long clock = -1;
  std::optional<snapshot::DialogShot> dialog;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--scale" && i + 1 < argc) {
      char* end = nullptr;
      scale = std::strtof(argv[++i], &end);
      if (!end || *end || !(scale >= 0.5f && scale <= 8)) return usage();
    } else if (arg == "--clock" && i + 1 < argc) {
      char* end = nullptr;
      clock = std::strtoll(argv[++i], &end, 10);
      if (!end || *end) return usage();
    } else if (arg == "--strip") {
      strip = true;
    } else if (arg == "--alt") {
      alt = true;
    } else if (arg == "--high-contrast") {
      highContrast = true;
    } else if (arg == "--outlook") {
      outlook = true;
    } else if (arg == "--focus" && i + 1 < argc) {
      focus = argv[++i];
    } else if (arg == "--dialog" && i + 1 < argc) {
      dialog = snapshot::parseDialogShot(argv[++i]);
      if (!dialog) return usage();
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();

  TempFolder temp;
  try {
    if (temp.path().empty()) {
      std::fprintf(stderr, "snapshot: cannot make a temporary folder\n");
      return 1;
    }
    const std::string folder = temp.path() + "/";
    core::installDataFiles(folder);
    if (!data.empty()) {
      if (!std::filesystem::is_directory(data)) {
        std::fprintf(stderr, "snapshot: no such folder: %s\n", data.c_str());
        return 1;
      }
      std::filesystem::copy(data, temp.path(),
                            std::filesystem::copy_options::recursive |
                                std::filesystem::copy_options::overwrite_existing);
    }

    platform::headless::HeadlessUiHost host;
    host.setScale(scale);
    if (highContrast) {
      platform::Appearance look;
      look.highContrast = true;  // the default colours are High Contrast Black's
      host.setAppearance(look);
    }
    widget::TFormMain form(host, nullptr, widget::WidgetSettings{folder}, {100, 100});
    form.loadIconMap();
    if (clock >= 0) form.clockSeconds = [clock] { return static_cast<std::int64_t>(clock); };
    form.updateInfo();
    form.show();
    if (strip) {
      // The pointer rests on the panel, away from the strip's buttons.
      host.movePointer(static_cast<platform::headless::HeadlessWindow&>(form.window()),
                       {platform::deviceLength(150, scale), platform::deviceLength(220, scale)});
      host.advance(600);
    }
    if (!dialog && (!focus.empty() || alt)) {
      if (!focus.empty()) form.takeKeyboard();
      if (!snapshot::focusAsFromKeyboard(host, form.vxScene1(), focus, alt)) {
        std::fprintf(stderr, "snapshot: no element %s\n", focus.c_str());
        return 1;
      }
      host.advance(600);
    }
    form.vxScene1().render();
    if (outlook) {
      form.nextHours().openOutlook();
      if (!form.nextHours().outlook()) {
        std::fprintf(stderr, "snapshot: no next hours to show at this clock\n");
        return 1;
      }
    }
    const platform::Bitmap image = dialog    ? snapshot::drawDialog(host, form, *dialog, focus, alt)
                                   : outlook ? form.nextHours().outlook()->scene().image()
                                             : form.vxScene1().image();
    std::string reason;
    if (!raster::writePng(image, out, &reason)) {
      std::fprintf(stderr, "snapshot: cannot write %s: %s\n", out.c_str(), reason.c_str());
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "snapshot: %s\n", error.what());
    return 1;
  }
  return 0;
}
