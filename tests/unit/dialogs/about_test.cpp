#include <string>

#include "DialogFixture.h"
#include "scene/Background.h"
#include "scene/Button.h"
#include "scene/Image.h"
#include "scene/Layout.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"

namespace tw::dialogs::test {
namespace {

class AboutTest : public DialogTest {
 protected:
  TfAbout& a() { return *about; }
  HeadlessWindow& w() { return headless(about->window()); }
  // Presses at a client point and drags 15 px right and 10 px down; true when the dialog moved.
  bool dragMoves(Point client) {
    const Point before = w().position();
    const Point from = HeadlessUiHost::toScreen(w(), client);
    host.drag(from, {from.x + 15, from.y + 10});
    host.pump();
    const bool moved = w().position() == Point{before.x + 15, before.y + 10};
    w().move(before);
    return moved;
  }
};

TEST_F(AboutTest, ElementTreeHasItsPlacesAndHitFlags) {
  openAbout();
  struct Case {
    const char* name;
    const char* parent;
    float x, y, w, h;  // in the window
    bool hit;
  };
  const Case cases[] = {
      {"Root1", "", 0, 0, 297, 342, false},
      {"Layout1", "Root1", 0, 0, 297, 342, false},
      {"Rectangle1", "Layout1", 10, 10, 277, 322, false},
      {"Rectangle2", "Rectangle1", 10, 10, 277, 90, false},
      {"Rectangle3", "Rectangle2", 10, 10, 277, 90, false},
      {"Image1", "Rectangle3", 21, 23, 100, 100, false},
      {"Text1", "Rectangle3", 127, 23, 160, 42, false},
      {"Text2", "Rectangle3", 168, 60, 117, 33, false},
      {"Rectangle4", "Rectangle1", 10, 294, 277, 38, true},
      {"Button1", "Rectangle4", 188, 303, 78, 21, true},
      {"Text6", "Rectangle4", 21, 297, 127, 31, true},
      {"Text3", "Rectangle1", 32, 122, 232, 95, false},
      {"Text4", "Rectangle1", 32, 212, 232, 41, false},
      {"Text5", "Rectangle1", 12, 12, 1, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    scene::Element* e = a().scene().find(k.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->scenePosition(), (scene::PointF{k.x, k.y}));
    EXPECT_EQ(e->size(), (scene::PointF{k.w, k.h}));
    EXPECT_EQ(e->hitTest(), k.hit);
    if (*k.parent) {
      EXPECT_EQ(e->parent()->name(), k.parent);
    }
  }
  // Drawing order among the panel's children: header, footer, texts, link spot last.
  std::vector<std::string> order;
  for (const auto& child : a().Rectangle1->children()) order.push_back(child->name());
  EXPECT_EQ(order,
            (std::vector<std::string>{"Rectangle2", "Rectangle4", "Text3", "Text4", "Text5"}));
  EXPECT_EQ(a().window().size(), (platform::Size{297, 342}));
}

TEST_F(AboutTest, TextsAndLooks) {
  openAbout();
  EXPECT_EQ(a().Text1->text(), gbk(U"岚屿"));
  EXPECT_EQ(a().Text2->text(), "Weather");
  EXPECT_EQ(a().Text3->text().substr(0, 6), "     " + gbk(U"岚").substr(0, 1));
  EXPECT_EQ(
      a().Text3->text(),
      gbk(U"     "
          U"岚屿预报,是一款全中文桌面天气预报软件。可实时、准确显示全国3000个县级以上城市天气状况。"
          U"支持IP判断，自动获取、更新用户当前所在城市地理位置及天气信息。"));
  EXPECT_EQ(a().Text4->text(),
            gbk(U"     永久免费，您可以任意下载、使用、传播。网址:") + TW_SITE_ADDRESS);
  EXPECT_EQ(a().Text6->text(), TW_CREDIT_LINE);
  EXPECT_EQ(a().Text5->text(), "");
  EXPECT_EQ(a().Button1->text(), gbk(U"取   消"));
  EXPECT_EQ(a().Text5->cursor(), platform::Cursor::Hand);

  struct Look {
    scene::Text* text;
    float size;
    bool bold, underline;
    uint32_t color;
    raster::HAlign h;
  };
  const Look looks[] = {
      {a().Text1, 30, true, false, 0xFF0F2336, raster::HAlign::Left},
      {a().Text2, 22, true, false, 0xFF142D45, raster::HAlign::Center},
      {a().Text3, 11, true, false, 0xFF132638, raster::HAlign::Left},
      {a().Text4, 11, true, false, 0xFF132638, raster::HAlign::Left},
      {a().Text6, 10, false, false, 0xFF4D4D4D, raster::HAlign::Center},
      {a().Text5, 11, false, true, 0xFF525252, raster::HAlign::Right},
  };
  for (const Look& l : looks) {
    SCOPED_TRACE(l.text->name());
    const raster::TextStyle& s = l.text->style();
    EXPECT_EQ(s.font.family, "Tahoma");
    EXPECT_FLOAT_EQ(s.font.sizePx, l.size);
    EXPECT_EQ(s.font.bold, l.bold);
    EXPECT_EQ(s.font.underline, l.underline);
    EXPECT_EQ(s.color, raster::Color::argb(l.color));
    EXPECT_EQ(s.h, l.h);
    EXPECT_EQ(s.v, raster::VAlign::Center);
    EXPECT_TRUE(s.wrap);
  }
  EXPECT_EQ(a().Rectangle1->radii(), raster::CornerRadii::all(10));
  EXPECT_EQ(a().Rectangle2->radii(), (raster::CornerRadii{10, 10, 0, 0}));
  EXPECT_EQ(a().Rectangle3->radii(), (raster::CornerRadii{10, 10, 0, 0}));
  EXPECT_EQ(a().Rectangle4->radii(), (raster::CornerRadii{0, 0, 10, 10}));
  EXPECT_TRUE(a().Rectangle3->fill().vertical);
  EXPECT_FALSE(a().Rectangle4->fill().vertical);
  // The logo is the embedded 128 x 128 picture.
  EXPECT_EQ(a().Image1->picture().width(), 128);
  EXPECT_EQ(a().Image1->picture().height(), 128);
}

TEST_F(AboutTest, PressesOnTheHeaderAndTextsMoveTheDialogButNotOnTheFooter) {
  openAbout();
  struct Case {
    const char* what;
    Point client;
    bool moves;
  };
  const Case cases[] = {
      {"header", {200, 20}, true},
      {"logo", {70, 70}, true},
      {"name", {150, 40}, true},
      {"subtitle", {220, 75}, true},
      {"description", {140, 160}, true},
      {"free-use sentence", {140, 225}, true},
      {"panel between texts", {140, 270}, true},
      {"footer band", {160, 312}, false},
      {"credit line", {80, 312}, false},
      {"button", {227, 313}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(dragMoves(k.client), k.moves);
  }
  // The drag over the button ended on it: a click, which closed the dialog.
  EXPECT_TRUE(a().closed());
  // Outside the panel the pixels are clear and presses go below.
  EXPECT_FALSE(w().takesInputAt(HeadlessUiHost::toScreen(w(), {3, 170})));
}

TEST_F(AboutTest, TheLinkSpotOpensThePageAndLeavesTheDialogOpen) {
  openAbout();
  // The spot lies on the anti-aliased edge of the panel's rounded corner, so it takes input.
  EXPECT_TRUE(w().takesInputAt(HeadlessUiHost::toScreen(w(), {12, 12})));
  host.movePointer(w(), {12, 12});
  EXPECT_EQ(w().cursor(), platform::Cursor::Hand);
  host.click(w(), {12, 12});
  host.pump();
  ASSERT_EQ(desktop.openedUrls().size(), 1u);
  EXPECT_EQ(desktop.openedUrls()[0], TfAbout::aboutPageUrl());
  EXPECT_EQ(platform::unicodeToGbk(TfAbout::aboutPageUrl()), TW_ABOUT_PAGE_URL);
  EXPECT_FALSE(a().closed());
  EXPECT_TRUE(a().window().visible());
  EXPECT_EQ(w().position(), DialogWindow::centredOver(form->window(), {297, 342}));
  host.movePointer(w(), {40, 40});
  EXPECT_EQ(w().cursor(), platform::Cursor::Arrow);
}

TEST_F(AboutTest, CancelClosesTheDialog) {
  openAbout();
  EXPECT_EQ(fAbout, about.get());
  clickOn(*a().Button1, a().window());
  EXPECT_TRUE(a().closed());
  EXPECT_FALSE(a().window().visible());
  EXPECT_TRUE(desktop.openedUrls().empty());
  about.reset();
  EXPECT_EQ(fAbout, nullptr);
}

}  // namespace
}  // namespace tw::dialogs::test
