/*
 * Tests the X11 helpers that work on plain data, so no X server is needed. XSettingsBlob assembles
 * binary settings in either byte order, which the parsers must read or reject without leaving the
 * buffer. The remaining tests cover the resource text, the choice of one scale from four sources,
 * the shaping of a window from its alpha channel, and the escaping in the autostart entry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/x11/X11Support.h"

namespace tw::platform::x11 {
namespace {

// An _XSETTINGS_SETTINGS blob in the given byte order, built field by field.
class XSettingsBlob {
 public:
  // The header takes 12 bytes: the byte order mark, three bytes of padding, the serial and the
  // count. The first setting therefore starts at offset 12.
  explicit XSettingsBlob(bool msb) : msb_(msb) {
    bytes_.push_back(msb ? 1 : 0);
    bytes_.append(3, '\0');
    card32(7);  // serial
    card32(0);  // count, patched by add()
  }
  // Each adder returns the blob itself, so settings can be chained in the order they should
  // appear.
  XSettingsBlob& integer(const std::string& name, int32_t value) {
    header(0, name);
    card32(static_cast<uint32_t>(value));
    return counted();
  }
  // The length written is that of the bare value; the padding after it is not counted.
  XSettingsBlob& string(const std::string& name, const std::string& value) {
    header(1, name);
    card32(static_cast<uint32_t>(value.size()));
    bytes_ += value;
    pad();
    return counted();
  }
  // A colour's value is a fixed 8 bytes, so it carries no length and needs no padding.
  XSettingsBlob& color(const std::string& name) {
    header(2, name);
    bytes_.append(8, '\x10');
    return counted();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void card16(uint16_t v) {
    for (int i = 0; i < 2; ++i)
      bytes_.push_back(static_cast<char>(v >> (msb_ ? 8 - 8 * i : 8 * i)));
  }
  // For 0x01020304 this appends 01 02 03 04 with the most significant byte first, else 04 03 02
  // 01.
  void card32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes_.push_back(static_cast<char>(v >> (msb_ ? 24 - 8 * i : 8 * i)));
  }
  // Pads by the size of the whole blob, which works because every setting starts at a multiple of
  // four.
  void pad() {
    while (bytes_.size() % 4) bytes_.push_back('\0');
  }
  // The name's length excludes its padding: "Xft/DPI" is written as 7 but takes 8 bytes.
  void header(char type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back('\0');
    card16(static_cast<uint16_t>(name.size()));
    bytes_ += name;
    pad();
    card32(3);  // last-change serial
  }
  // Rewrites the count at offset 8, after the mark, its padding and the serial, so the blob is
  // valid after each added setting.
  XSettingsBlob& counted() {
    ++count_;
    std::string n;
    for (int i = 0; i < 4; ++i)
      n.push_back(static_cast<char>(count_ >> (msb_ ? 24 - 8 * i : 8 * i)));
    bytes_.replace(8, 4, n);
    return *this;
  }

  bool msb_;
  uint32_t count_ = 0;
  std::string bytes_;
};

TEST(XSettings, AnimationsAreOffOnlyWhereGtkEnableAnimationsSaysZero) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    XSettingsBlob off(msb);
    off.string("Net/ThemeName", "Adwaita").integer("Gtk/EnableAnimations", 0);
    EXPECT_FALSE(xsettingsAnimations(off.bytes()));
    XSettingsBlob on(msb);
    // The DPI is stored in units of 1/1024, hence 96 * 1024 for 96 dpi.
    on.integer("Gtk/EnableAnimations", 1).integer("Xft/DPI", 96 * 1024);
    EXPECT_TRUE(xsettingsAnimations(on.bytes()));
    EXPECT_EQ(xsettingsInteger(on.bytes(), "Xft/DPI"), 96 * 1024);
    XSettingsBlob none(msb);
    none.integer("Xft/DPI", 96 * 1024);
    EXPECT_TRUE(xsettingsAnimations(none.bytes())) << "a desktop that does not say animates";
  }
  EXPECT_TRUE(xsettingsAnimations("garbled")) << "a broken blob changes nothing";
}

TEST(XSettings, FindsXftDpiBehindSettingsOfEveryTypeInBothByteOrders) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    XSettingsBlob blob(msb);
    // The DPI comes last, so it is found only if the string, the colour and the integer before it
    // are each skipped by their exact size.
    blob.string("Net/ThemeName", "Adwaita-dark").color("Gtk/Color").integer("Gdk/WindowScaling", 1);
    blob.integer("Xft/DPI", 144 * 1024);
    EXPECT_EQ(xsettingsDpi(blob.bytes()), 144 * 1024);
  }
}

TEST(XSettings, BrokenOrForeignBlobsGiveNothingAndReadNothingOutside) {
  XSettingsBlob whole(false);
  whole.string("Net/ThemeName", "Adwaita").integer("Xft/DPI", 120 * 1024);
  const std::string bytes = whole.bytes();
  // Every cut of a valid blob before its value ends: nothing, never a read past the end.
  for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(xsettingsDpi(bytes.substr(0, n)), std::nullopt);
  }
  XSettingsBlob none(false);
  none.string("Xft/DPI", "144").integer("Xft/Antialias", 1);
  EXPECT_EQ(xsettingsDpi(none.bytes()), std::nullopt) << "a string of that name is no dpi";
  std::string unknownType = XSettingsBlob(false).integer("Xft/DPI", 1).bytes();
  // Offset 12 is the type byte of the first setting; 9 is none of the types the builder writes.
  unknownType[12] = 9;
  EXPECT_EQ(xsettingsDpi(unknownType), std::nullopt);
  std::string hugeString = XSettingsBlob(false).string("a", "b").bytes();
  // The length sits at 24: 12 bytes of header, 4 of type and name length, 4 of padded name, 4 of
  // serial. It becomes 0x7FFFFFFF, far beyond the data, and the valid blob appended below must not
  // be picked up instead.
  hugeString.replace(24, 4, std::string("\xFF\xFF\xFF\x7F", 4));  // the string's length
  EXPECT_EQ(xsettingsDpi(hugeString + XSettingsBlob(false).integer("Xft/DPI", 1).bytes()),
            std::nullopt);
}

// The name must match in full at the start of a line, and the rest of the line must be a positive
// number apart from the blanks around it.
TEST(Resources, XftDpiIsReadFromItsOwnLineOnly) {
  struct Case {
    const char* resources;
    std::optional<double> dpi;
  };
  const Case cases[] = {
      {"Xft.dpi:\t144\n", 144},
      {"*background: grey\nXft.antialias: 1\nXft.dpi:   120.5  \nXft.hinting: 1\n", 120.5},
      {"Xft.dpi: 192", 192},
      {"Xft.dpix: 144\nXXft.dpi: 144\n", std::nullopt},
      {"Xft.dpi: big\n", std::nullopt},
      {"Xft.dpi: 144px\n", std::nullopt},
      {"Xft.dpi: -96\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    EXPECT_EQ(resourceDpi(c.resources), c.dpi);
  }
}

// The order is GDK_SCALE, QT_SCALE_FACTOR, XSETTINGS, Xft.dpi. A dpi is divided by 96: 192 * 1024
// in XSETTINGS gives 2, and 120 from the resources gives 1.25.
TEST(Scale, EachSourceCountsOnlyWhenNoEarlierOneGivesASaneScale) {
  struct Case {
    const char* what;
    std::optional<std::string> gdk, qt;
    std::optional<int> xsettings;
    std::optional<double> xft;
    float scale;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, 1},
      {"Xft.dpi 144", {}, {}, {}, 144, 1.5f},
      {"XSETTINGS before Xft.dpi", {}, {}, 192 * 1024, 144, 2},
      {"QT_SCALE_FACTOR before XSETTINGS", {}, "1.25", 192 * 1024, {}, 1.25f},
      {"GDK_SCALE first", "2", "1.25", 144 * 1024, 120, 2},
      {"GDK_SCALE takes whole factors only", "1.5", {}, {}, 120, 1.25f},
      {"garbage passes on", "x", "0", -5, 144, 1.5f},
      {"below 96 dpi is no scale", {}, {}, {}, 72, 1},
      {"absurd factors pass on", "100", "1e9", {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(chooseScale(c.gdk, c.qt, c.xsettings, c.xft), c.scale);
  }
}

// A small image from rows of '#' (alpha 255), '+' (alpha 100) and '.' (0).
Bitmap imageOf(const std::vector<std::string>& rows) {
  // The width is taken from the first row, so there must be one and no row may be shorter.
  Bitmap image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      image.at(x, y) = c == '#' ? 0xFF204060u : c == '+' ? 0x64102030u : 0;
    }
  return image;
}

TEST(Shapes, SpansCoverExactlyThePixelsAtTheThresholdInBands) {
  const Bitmap image = imageOf({
      "..##..#",
      "..##..#",
      ".+####.",
      ".......",
      "#######",
  });
  // The two upper rows are alike and merge into spans of height 2. At threshold 1 the '+' belongs
  // to the third row's span, which starts at x 1 and is 5 wide; at 128 it drops out, leaving 4
  // from x 2.
  EXPECT_EQ(alphaSpans(image, 1),
            (std::vector<Span>{{2, 0, 2, 2}, {6, 0, 1, 2}, {1, 2, 5, 1}, {0, 4, 7, 1}}));
  EXPECT_EQ(alphaSpans(image, 128),
            (std::vector<Span>{{2, 0, 2, 2}, {6, 0, 1, 2}, {2, 2, 4, 1}, {0, 4, 7, 1}}));
  EXPECT_TRUE(alphaSpans(imageOf({"...", "..."}), 1).empty());
}

TEST(Shapes, WithoutACompositorKeptPixelsAreOpaqueOverTheBackdropAndTheRestClear) {
  const Bitmap image = imageOf({"#+."});
  // The threshold is inclusive: alpha 100 is kept at 100 and cut at 101.
  const Bitmap shown = overBackdrop(image, 0x303030, 100);
  EXPECT_EQ(shown.at(0, 0), 0xFF204060u) << "an opaque pixel stays as it is";
  // 0x10 + 0x30 * 155 / 255 = 0x10 + 29, and so on for each channel.
  EXPECT_EQ(shown.at(1, 0), 0xFF2D3D4Du);
  EXPECT_EQ(shown.at(2, 0), 0u);
  EXPECT_EQ(overBackdrop(image, 0x303030, 101).at(1, 0), 0u) << "below the threshold: cut away";
}

// Exec is escaped twice, first as a quoted argument and then as a string value. A dollar sign thus
// gets two backslashes before it, and one backslash becomes four. A percent sign is doubled
// without quotes.
TEST(Autostart, ExecArgumentsAreQuotedAndEscapedByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/tolvane-weather", "/usr/bin/tolvane-weather"},
      {"/opt/Tolvane Weather/tolvane-weather", "\"/opt/Tolvane Weather/tolvane-weather\""},
      {"/home/a/100%/w", "/home/a/100%%/w"},
      {"/tmp/$HOME/w", "\"/tmp/\\\\$HOME/w\""},
      {"/tmp/a\"b`c\\d", "\"/tmp/a\\\\\"b\\\\`c\\\\\\\\d\""},
      {"/tmp/x;rm -rf ~", "\"/tmp/x;rm -rf ~\""},
      {"/tmp/line\nbreak", "\"/tmp/line\\nbreak\""},
      {"/home/用户/天气", "/home/用户/天气"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktopExecArgument(c.path), c.exec);
  }
  const std::string entry = autostartEntry("/opt/Tolvane Weather/tolvane-weather");
  // The newlines around the text make it match a whole line, so the TryExec line cannot satisfy
  // it.
  EXPECT_NE(entry.find("\nExec=\"/opt/Tolvane Weather/tolvane-weather\"\n"), std::string::npos)
      << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << entry;
  // A removed program's entry starts nothing: TryExec names the file itself,
  // unquoted (a string value, not a command line).
  EXPECT_NE(entry.find("\nTryExec=/opt/Tolvane Weather/tolvane-weather\n"), std::string::npos)
      << entry;
  // TryExec has only the string value's escaping, so a backslash is doubled once.
  EXPECT_NE(autostartEntry("/tmp/a\\b").find("\nTryExec=/tmp/a\\\\b\n"), std::string::npos);
}

}  // namespace
}  // namespace tw::platform::x11
