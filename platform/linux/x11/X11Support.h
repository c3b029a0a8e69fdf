#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"

// The parts of the X11 host that need no X server: what the scale settings
// say, the shapes made from an image's alpha, the autostart entry.
namespace tw::platform::x11 {

// Xft/DPI of an _XSETTINGS_SETTINGS property (1024ths of a dpi); nothing when
// the blob holds no such integer or is malformed.
std::optional<int> xsettingsDpi(std::string_view blob);

// The integer setting `name` of an _XSETTINGS_SETTINGS property; nothing when
// the blob holds no such integer or is malformed.
std::optional<int> xsettingsInteger(std::string_view blob, std::string_view name);

// Gtk/EnableAnimations: false only where the blob turns animations off.
bool xsettingsAnimations(std::string_view blob);

// Xft.dpi of the RESOURCE_MANAGER text; nothing when absent or no number.
std::optional<double> resourceDpi(std::string_view resources);

// The scale the program composes at: GDK_SCALE (a whole factor), then
// QT_SCALE_FACTOR, then XSETTINGS Xft/DPI, then the Xft.dpi resource, each
// taken only when it is a sane number; 1 otherwise. Values below 1 and above
// 8 are no scale a screen has and are passed over.
float chooseScale(std::optional<std::string> gdkScale, std::optional<std::string> qtScaleFactor,
                  std::optional<int> xsettingsDpi1024, std::optional<double> xftDpi);

struct Span {
  int16_t x, y;
  uint16_t width, height;
  friend bool operator==(const Span&, const Span&) = default;
};

// The image's pixels with alpha at least `minAlpha` as rectangles, sorted
// by rows, each row's runs from left to right, equal neighbouring rows
// merged into one band (the YX-banded order the SHAPE extension takes).
std::vector<Span> alphaSpans(const Bitmap& image, uint8_t minAlpha);

// The image as it shows without a compositor: every pixel kept by the
// bounding shape (alpha at least `minAlpha`) composed over the opaque
// `backdrop` (0xRRGGBB), so no half-transparent pixel is left on black.
Bitmap overBackdrop(const Bitmap& image, uint32_t backdrop, uint8_t minAlpha);

// A desktop entry's string value: '\\', new line, tab and carriage return escaped.
std::string desktopStringValue(std::string_view utf8);

// One argument of a desktop entry's Exec key: quoted when it holds a
// reserved character, with '"', '`', '$' and '\' escaped, and '%' doubled.
std::string desktopExecArgument(std::string_view utf8);

// The XDG autostart entry that starts `executable` (a UTF-8 path) at log-on.
std::string autostartEntry(std::string_view executable);

}  // namespace tw::platform::x11
