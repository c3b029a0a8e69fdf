#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "scene/Scene.h"

namespace tw::dialogs {

// The window part shared by both dialogs: a frameless per-pixel-alpha scene
// owned by the widget's window and centred over it, kept inside the work area
// of the widget's monitor, run modally while the widget takes no input.
class DialogWindow {
 public:
  DialogWindow(platform::UiHost& host, platform::HostWindow& owner, std::u32string caption,
               platform::Size size);
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  scene::Scene& scene() { return *scene_; }
  platform::HostWindow& window() { return scene_->window(); }
  platform::HostWindow& owner() { return owner_; }
  platform::UiHost& host() { return host_; }

  // Shows the dialog and runs a nested loop until Close(); the owner is
  // disabled meanwhile and enabled again before the dialog hides, so the
  // activation goes back to it. A dialog closed before it is shown returns at once.
  void ShowModal();
  // Opened from the keyboard: the first control has the focus, and the focus
  // ring shows from the start.
  void openFromKeyboard();
  // Ends the modal loop (or hides a dialog that is not modal). Safe to call twice.
  void Close();
  bool closed() const { return closed_; }
  bool modal() const { return modal_; }

  // Where a window of `size` units stands when centred over `owner` (screen
  // pixels), moved as little as needed to lie inside the work area nearest
  // the owner; just centred when no work area is known.
  static platform::Point centredOver(const platform::HostWindow& owner, platform::Size size,
                                     const std::vector<platform::Rect>& workAreas = {});

 private:
  platform::UiHost& host_;
  platform::HostWindow& owner_;
  std::unique_ptr<scene::Scene> scene_;
  bool closed_ = false;
  bool modal_ = false;
};

}  // namespace tw::dialogs
