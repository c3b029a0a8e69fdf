#include "dialogs/FormAbout.h"

#include <optional>

#include "core/Utf8.h"
#include "platform/Gbk.h"
#include "platform/Resources.h"
#include "scene/Background.h"
#include "scene/Button.h"
#include "scene/Image.h"
#include "scene/Layout.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "scene/raster/Canvas.h"
#include "scene/raster/Image.h"
#include "widget/UnitMain.h"

#ifndef TW_ABOUT_PAGE_URL
#define TW_ABOUT_PAGE_URL "https://tolvane.example/weather/"
#endif
#ifndef TW_SITE_ADDRESS
#define TW_SITE_ADDRESS "tolvane.example"
#endif
#ifndef TW_CREDIT_LINE
#define TW_CREDIT_LINE "Tolvane Weather 1.0"
#endif

namespace tw::dialogs {

TfAbout* fAbout = nullptr;

namespace {

using raster::Color;
using raster::CornerRadii;
using raster::GradientStop;
using raster::HAlign;
using raster::Paint;
using raster::VAlign;

// Build-time settings arrive as UTF-8; bytes that are none are shown as "?".
std::u32string fromUtf8(std::string_view bytes) {
  std::optional<std::u32string> text = core::decodeUtf8(bytes, true);
  return text ? *text : std::u32string(U"?");
}

constexpr float kRadius = 10;

scene::Rectangle& addRect(scene::Element& parent, std::string name, float x, float y, float w,
                          float h, Paint fill, CornerRadii radii) {
  auto& r = parent.add<scene::Rectangle>(std::move(name));
  r.setBounds(x, y, w, h);
  r.setFill(std::move(fill));
  r.setRadii(radii);
  return r;
}

// Keeps the link spot reachable at every scale. At 1 the panel's anti-aliased
// corner gives the spot's pixel some alpha, so it takes the pointer; drawn
// at another scale the corner misses it, and the spot then gives its own
// device pixels an alpha too faint to see, as the widget's bridge does.
class SpotGround final : public scene::Element {
 public:
  SpotGround() : Element(scene::ElementKind::Layout, "SpotGround") { setHitTest(false); }
  void paint(raster::Canvas& canvas) override {
    if (canvas.scale() == 1) return;
    canvas.fillRect(localBounds(), Paint::solid(Color::argb(0x03FFFFFF)));
  }
};

// The name and the subtitle cast a soft black shadow down and to the right.
raster::Shadow titleShadow() {
  raster::Shadow shadow;
  shadow.color = Color::argb(0xFF000000);
  shadow.opacity = 0.6f;
  shadow.distance = 3;
  shadow.directionDeg = 45;
  shadow.softness = 0.3f;
  return shadow;
}

}  // namespace

std::u32string TfAbout::aboutPageUrl() { return fromUtf8(TW_ABOUT_PAGE_URL); }
std::string TfAbout::siteAddress() { return platform::unicodeToGbk(fromUtf8(TW_SITE_ADDRESS)); }
std::string TfAbout::creditLine() { return platform::unicodeToGbk(fromUtf8(TW_CREDIT_LINE)); }

TfAbout::TfAbout(widget::TFormMain& main, platform::Desktop* desktop)
    : desktop_(desktop),
      dialog_(main.vxScene1().host(), main.window(), U"岚屿", {kWidth, kHeight}) {
  buildForm();
  fAbout = this;
}

TfAbout::~TfAbout() {
  if (fAbout == this) fAbout = nullptr;
}

void TfAbout::buildForm() {
  scene::Scene& s = dialog_.scene();
  s.root().setHitTest(false);
  Root1 = &s.add<scene::Background>("Root1");
  Root1->setBounds(0, 0, kWidth, kHeight);
  Root1->setHitTest(false);
  Layout1 = &Root1->add<scene::Layout>("Layout1");
  Layout1->setBounds(0, 0, kWidth, kHeight);

  const float r = kRadius;
  Rectangle1 = &addRect(*Layout1, "Rectangle1", 10, 10, 277, 322,
                        Paint::solid(Color::argb(0xF3E0E0E0)), CornerRadii::all(r));
  Rectangle1->setHitTest(false);
  Rectangle2 = &addRect(*Rectangle1, "Rectangle2", 0, 0, 277, 90,
                        Paint::solid(Color::argb(0xFFFFFFFF)), {r, r, 0, 0});
  Rectangle2->setHitTest(false);
  // An orange band at the top that fades into the white below it.
  Rectangle3 = &addRect(*Rectangle2, "Rectangle3", 0, 0, 277, 90,
                        Paint::linear({GradientStop{0, Color::argb(0xFFDF9030)},
                                       GradientStop{0.2448f, Color::argb(0xFFDF9030)},
                                       GradientStop{0.9103f, Color::argb(0x00000000)},
                                       GradientStop{1, Color::argb(0x00FFFFFF)}},
                                      true),
                        {r, r, 0, 0});
  Rectangle3->setHitTest(false);

  Image1 = &Rectangle3->add<scene::Image>("Image1");
  Image1->setBounds(11, 13, 100, 100);
  Image1->setHitTest(false);
  if (auto bytes = platform::findResource("LOGO", "EXEFILE")) {
    if (auto logo = raster::decodeImage(*bytes)) Image1->setPicture(std::move(*logo));
  }

  Text1 = &scene::addText(*Rectangle3, "Text1", 117, 13, 160, 42,
                          {.color = 0xFF0F2336, .size = 30, .bold = true, .h = HAlign::Left},
                          platform::unicodeToGbk(U"岚屿"));
  Text1->setShadow(titleShadow());
  Text1->setHitTest(false);
  Text2 = &scene::addText(*Rectangle3, "Text2", 158, 50, 117, 33,
                          {.color = 0xFF142D45, .size = 22, .bold = true, .h = HAlign::Center},
                          "Weather");
  Text2->setShadow(titleShadow());
  Text2->setHitTest(false);

  // A light grey band along the bottom that fades out at both ends.
  Rectangle4 = &addRect(*Rectangle1, "Rectangle4", 0, 284, 277, 38,
                        Paint::linear({GradientStop{0, Color::argb(0x00000000)},
                                       GradientStop{0.3069f, Color::argb(0xF3D4D4D4)},
                                       GradientStop{0.7069f, Color::argb(0xF3D4D4D4)},
                                       GradientStop{1, Color::argb(0x00000000)}},
                                      false),
                        {0, 0, r, r});
  Button1 = &Rectangle4->add<scene::Button>("Button1");
  Button1->setBounds(178, 9, 78, 21);
  Button1->setText(platform::unicodeToGbk(U"取   消"));
  Text6 = &scene::addText(*Rectangle4, "Text6", 11, 3, 127, 31,
                          {.color = 0xFF4D4D4D, .size = 10, .h = HAlign::Center, .subpixel = true},
                          creditLine());

  Text3 = &scene::addText(
      *Rectangle1, "Text3", 22, 112, 232, 95,
      {.color = 0xFF132638, .size = 11, .bold = true, .h = HAlign::Left},
      platform::unicodeToGbk(
          U"     "
          U"岚屿预报,是一款全中文桌面天气预报软件。可实时、准确显示全国3000个县级以上城市天气状况。"
          U"支持IP判断，自动获取、更新用户当前所在城市地理位置及天气信息。"));
  Text3->setHitTest(false);
  Text4 = &scene::addText(
      *Rectangle1, "Text4", 22, 202, 232, 41,
      {.color = 0xFF132638, .size = 11, .bold = true, .h = HAlign::Left},
      platform::unicodeToGbk(U"     永久免费，您可以任意下载、使用、传播。网址:") + siteAddress());
  Text4->setHitTest(false);

  // The link spot: one pixel on the panel's rounded corner, drawn with nothing in it.
  Text5 =
      &scene::addText(*Rectangle1, "Text5", 2, 2, 1, 1,
                      {.color = 0xFF525252, .size = 11, .h = HAlign::Right, .subpixel = true}, "");
  {
    raster::TextStyle style = Text5->style();
    style.font.underline = true;
    Text5->setStyle(style);
  }
  Text5->setCursor(platform::Cursor::Hand);
  Text5->add<SpotGround>().setBounds(0, 0, 1, 1);
  // Too small to find by eye, the spot is the web address to a screen reader.
  Text5->setAccessibleRole(platform::AccessibleRole::Link);
  Text5->setAccessibleName(siteAddress());

  // Enter and Escape both close it: its one button is Cancel.
  s.setDefaultButton(Button1);
  s.setCancelButton(Button1);
  Button1->onClick = [this] { Button1Click(); };
  Text5->onClick = [this] { Text5Click(); };

  // High contrast: one opaque panel in the window colour with a border; the
  // header and footer bands let it show through.
  Rectangle1->setContrastRole(scene::ContrastRole::Panel);
  for (scene::Rectangle* band : {Rectangle2, Rectangle3, Rectangle4})
    band->setContrastRole(scene::ContrastRole::Clear);
}

void TfAbout::Button1Click() { Close(); }

void TfAbout::Text5Click() {
  // What the shell makes of the address is not looked at.
  if (desktop_) desktop_->openUrl(aboutPageUrl(), &window());
}

}  // namespace tw::dialogs
