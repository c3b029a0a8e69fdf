/*
 * Turns raw settings and pixels into values an X11 window can use, without asking the X server.
 * The scale sources go through small parsers that give nothing on bad input, and chooseScale takes
 * the first source with a usable factor. A bitmap takes two paths that need the same alpha
 * threshold to agree: alphaSpans makes the rectangles of the shape, overBackdrop the opaque pixels
 * that fill it. The autostart text quotes the argument first and escapes the string last.
 */
#include "platform/linux/x11/X11Support.h"

#include <cmath>
#include <cstdlib>

namespace tw::platform::x11 {

namespace {

// Names and strings in an XSETTINGS blob are filled up to a multiple of 4: 7 becomes 8, 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A number that is all of `text` (blanks around it allowed); nothing otherwise.
std::optional<double> wholeNumber(std::string_view text) {
  std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  // Leftover text, such as the "x" of "2x", rejects the whole value. strtod also reads "inf" and
  // "nan", which isfinite turns away.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool saneScale(double scale) { return scale >= 1 && scale <= 8; }

}  // namespace

// Walks the records from the front, since a record's size depends on its name and type. The
// 12-byte header has the byte order at 0 and the number of settings at 8. A broken record ends the
// search with nothing, but a match before it is still returned.
std::optional<int> xsettingsInteger(std::string_view blob, std::string_view wanted) {
  if (blob.size() < 12) return std::nullopt;
  const bool msb = blob[0] != 0;
  // Reads a number in the blob's own byte order, most significant byte first, or nothing past the
  // end. In a little-endian blob the bytes 60 00 are read from the back, giving 0x0060.
  auto card = [&](std::size_t at, int bytes) -> std::optional<uint32_t> {
    if (at + static_cast<std::size_t>(bytes) > blob.size()) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const auto b =
          static_cast<uint8_t>(blob[at + static_cast<std::size_t>(msb ? i : bytes - 1 - i)]);
      v = (v << 8) | b;
    }
    return v;
  };
  const auto count = card(8, 4);
  if (!count) return std::nullopt;
  std::size_t at = 12;
  for (uint32_t i = 0; i < *count; ++i) {
    if (at + 4 > blob.size()) return std::nullopt;
    const auto type = static_cast<uint8_t>(blob[at]);
    const auto nameLength = card(at + 2, 2);
    if (!nameLength) return std::nullopt;
    at += 4;
    if (at + *nameLength > blob.size()) return std::nullopt;
    const std::string_view name = blob.substr(at, *nameLength);
    // For "Xft/DPI", 7 characters, this moves on by 8 + 4 = 12 bytes. `at` may then lie past the
    // end, which the next bounds check catches.
    at += padded(*nameLength) + 4;  // the name, then the serial of its last change
    switch (type) {
      case 0: {
        const auto value = card(at, 4);
        if (!value) return std::nullopt;
        if (name == wanted) return static_cast<int32_t>(*value);
        at += 4;
        break;
      }
      case 1: {
        const auto length = card(at, 4);
        // Testing the length before it is added keeps the sum from wrapping where size_t has 32
        // bits.
        if (!length || *length > blob.size()) return std::nullopt;
        at += 4 + padded(*length);
        break;
      }
      case 2:
        at += 8;
        break;
      default:
        // A record of unknown type has no known size, so the next one cannot be found.
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<int> xsettingsDpi(std::string_view blob) { return xsettingsInteger(blob, "Xft/DPI"); }

bool xsettingsAnimations(std::string_view blob) {
  const auto on = xsettingsInteger(blob, "Gtk/EnableAnimations");
  return !on || *on != 0;
}

// The first Xft.dpi line decides: if its value is no positive number, later ones are not tried.
std::optional<double> resourceDpi(std::string_view resources) {
  std::size_t at = 0;
  while (at < resources.size()) {
    std::size_t end = resources.find('\n', at);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key != "Xft.dpi") continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    if (auto dpi = wholeNumber(value); dpi && *dpi > 0) return dpi;
    return std::nullopt;
  }
  return std::nullopt;
}

// An unusable source hands over to the next: GDK_SCALE=1.5 is not whole, and 72 dpi would give
// 0.75.
float chooseScale(std::optional<std::string> gdkScale, std::optional<std::string> qtScaleFactor,
                  std::optional<int> xsettingsDpi1024, std::optional<double> xftDpi) {
  if (gdkScale) {
    // GTK takes only whole factors.
    if (auto s = wholeNumber(*gdkScale); s && saneScale(*s) && *s == std::floor(*s))
      return static_cast<float>(*s);
  }
  if (qtScaleFactor) {
    if (auto s = wholeNumber(*qtScaleFactor); s && saneScale(*s)) return static_cast<float>(*s);
  }
  if (xsettingsDpi1024 && *xsettingsDpi1024 > 0) {
    // 96 dpi is scale 1, so 147456 / 1024 = 144 dpi gives 144 / 96 = 1.5.
    const double s = *xsettingsDpi1024 / 1024.0 / 96.0;
    if (saneScale(s)) return static_cast<float>(s);
  }
  if (xftDpi) {
    const double s = *xftDpi / 96.0;
    if (saneScale(s)) return static_cast<float>(s);
  }
  return 1;
}

// Compares each row's runs with those of the row before: equal runs make the band taller, others
// start a new band. Three rows with one run at x 2 of width 5 give the single span {2, y, 5, 3}.
std::vector<Span> alphaSpans(const Bitmap& image, uint8_t minAlpha) {
  std::vector<Span> spans;
  std::vector<Span> row, previous;
  std::size_t bandStart = 0;  // index in `spans` of the band `previous` belongs to
  for (int y = 0; y < image.height; ++y) {
    row.clear();
    for (int x = 0; x < image.width;) {
      if (image.alphaAt(x, y) < minAlpha) {
        ++x;
        continue;
      }
      int end = x;
      while (end < image.width && image.alphaAt(end, y) >= minAlpha) ++end;
      row.push_back(
          {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(end - x), 1});
      x = end;
    }
    bool same = !previous.empty() && previous.size() == row.size();
    for (std::size_t i = 0; same && i < row.size(); ++i)
      same = row[i].x == previous[i].x && row[i].width == previous[i].width;
    if (same) {
      for (std::size_t i = bandStart; i < spans.size(); ++i) ++spans[i].height;
    } else {
      bandStart = spans.size();
      spans.insert(spans.end(), row.begin(), row.end());
      // An empty row adds no span but still replaces `previous`, so equal rows on both sides of a
      // gap stay separate bands.
      previous = row;
    }
  }
  return spans;
}

Bitmap overBackdrop(const Bitmap& image, uint32_t backdrop, uint8_t minAlpha) {
  Bitmap out = image;
  for (auto& p : out.pixels) {
    const uint32_t a = p >> 24;
    if (a < minAlpha) {
      p = 0;
      continue;
    }
    const uint32_t rest = 255 - a;
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint32_t src = (p >> shift) & 0xFF;  // premultiplied
      const uint32_t dst = (backdrop >> shift) & 0xFF;
      // Source-over with rounding. White at alpha 128 over white: 128 + (255 * 127 + 127) / 255 =
      // 128 + 127 = 255.
      const uint32_t c = src + (dst * rest + 127) / 255;
      // A channel larger than its alpha could pass 255 and spill into the next channel, hence the
      // cap.
      result |= (c > 255 ? 255 : c) << shift;
    }
    p = result;
  }
  return out;
}

std::string desktopStringValue(std::string_view utf8) {
  std::string value;
  for (char c : utf8) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value.push_back(c);
    }
  }
  return value;
}

// In /opt/a$b the dollar sign calls for quotes and gets a backslash, "/opt/a\$b"; the string
// escape then doubles that backslash: "/opt/a\\$b".
std::string desktopExecArgument(std::string_view utf8) {
  // The quoting rule of the Exec key first, then the escapes of every string
  // value on top of it (a backslash of the quoting becomes two).
  bool quote = utf8.empty();
  std::string quoted;
  for (char c : utf8) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`=").find(c) != std::string_view::npos)
      quote = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
    // A single % would begin a field code; doubled, it stands for itself.
    if (c == '%') quoted.push_back('%');
  }
  if (quote) quoted = "\"" + quoted + "\"";
  return desktopStringValue(quoted);
}

std::string autostartEntry(std::string_view executable) {
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tolvane Weather\n"
      "Name[zh_CN]=\xE5\xB2\x9A\xE9\xB9\x8A - \xE5\xA4\xA9\xE6\xB0\x94\xE9\xA2\x84\xE6\x8A\xA5\n"
      "Comment=Desktop weather widget\n"
      "Icon=tolvane-weather\n"
      // Once the program is removed, the entry starts nothing at log-on.
      "TryExec=";
  // TryExec is a plain path and takes the string escapes alone; Exec is parsed as a command line
  // and needs the quoting too.
  entry += desktopStringValue(executable);
  entry += "\nExec=";
  entry += desktopExecArgument(executable);
  entry +=
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return entry;
}

}  // namespace tw::platform::x11
