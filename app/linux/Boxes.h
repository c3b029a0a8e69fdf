#pragma once

#include "platform/linux/wayland/WaylandUiHost.h"
#include "platform/linux/x11/X11UiHost.h"

namespace tw::app {

// The X11 host draws no text itself: these give it the message box (a HUD
// frame with the text and an OK button, run modally, closed by the button,
// Enter, Escape or the frame's close button) and the tooltip's image, drawn
// with the same engine and theme as every other window of the program.
void installBoxes(platform::x11::X11UiHost& host);
// The same for the Wayland host.
void installBoxes(platform::wayland::WaylandUiHost& host);

}  // namespace tw::app
