#pragma once

#include <memory>

#include "platform/Desktop.h"
#include "platform/UiHost.h"

namespace tw::app {

// Stands in for the widget's main window until it lands: a 291 x 312 window
// with a drawn panel and transparent margins, with the desktop integration of
// the real one at its default settings (F8 as the hotkey, autostart on,
// position 500, 300, working-set trim every 3000 ms). Dragging the panel
// moves it; Escape or a close request ends the program.
class PlaceholderForm final : public platform::WindowEvents {
 public:
  PlaceholderForm(platform::UiHost& host, platform::Desktop& desktop);
  ~PlaceholderForm() override;

  void onPointerMove(platform::Point client) override;
  void onPointerDown(platform::Point client, platform::MouseButton button) override;
  void onPointerUp(platform::Point client, platform::MouseButton button) override;
  void onPointerLeave() override;
  void onKeyDown(platform::KeyEvent key) override;
  void onCloseRequest() override;

  platform::HostWindow& window() { return *window_; }

 private:
  void draw();

  platform::UiHost& host_;
  platform::Desktop& desktop_;
  std::unique_ptr<platform::HostWindow> window_;
  platform::UiHost::TimerId trimTimer_ = 0;
  bool hovered_ = false;
  bool dragging_ = false;
  platform::Point grab_;
};

std::unique_ptr<PlaceholderForm> createMainWindow(platform::UiHost& host, platform::Desktop& desktop);

}  // namespace tw::app
