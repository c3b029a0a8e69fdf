#include "scene/PopupMenu.h"

#include <algorithm>
#include <cmath>

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/RowNode.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

// All rows in one element, as the drop-down list's popup has them.
class PopupMenu::Rows final : public Element {
 public:
  explicit Rows(PopupMenu& menu) : Element(ElementKind::Layout, "Rows"), menu_(menu) {
    setHitTest(true);
  }

  void pointerMove(PointF p) override {
    const int row = rowAt(p);
    if (row >= 0 && menu_.items_[static_cast<size_t>(row)].enabled && row != menu_.highlighted_)
      menu_.highlight(row);
  }
  void pointerUp(PointF p, platform::MouseButton) override { releasedAt_ = p; }
  void click() override {
    const int row = rowAt(releasedAt_);
    if (row >= 0) menu_.pick(row);
  }

  void paint(raster::Canvas& canvas) override {
    const theme::Palette p = paletteOf(*this);
    const RectF box = localBounds();
    canvas.fillRect(box, raster::Paint::solid(p.ground));
    for (size_t i = 0; i < menu_.items_.size(); ++i) {
      const Item& item = menu_.items_[i];
      const RectF row{1, 1 + static_cast<float>(i * kRowHeight), box.w - 2,
                      static_cast<float>(kRowHeight)};
      auto style = theme::controlText(p, item.enabled);
      if (static_cast<int>(i) == menu_.highlighted_) {
        canvas.fillRect(row, raster::Paint::solid(p.selection));
        if (item.enabled) style.color = p.selectionText;
      }
      canvas.drawText(platform::gbkToUnicode(item.text), {row.x + 8, row.y, row.w - 10, row.h},
                      style);
    }
    canvas.strokeRectInside(
        box, {}, 1,
        raster::Paint::solid(p.highContrast ? p.frame : raster::Color::argb(0xFF7A7A7A)));
  }

 private:
  int rowAt(PointF p) const {
    if (p.y < 1 || p.x < 0 || p.x >= width()) return -1;
    const int row = static_cast<int>((p.y - 1) / kRowHeight);
    return row < static_cast<int>(menu_.items_.size()) ? row : -1;
  }

  PopupMenu& menu_;
  PointF releasedAt_;
};

std::weak_ptr<PopupMenu> PopupMenu::open(Scene& owner, PointF at, std::vector<Item> items) {
  auto menu = std::make_shared<PopupMenu>(owner, at, std::move(items));
  menu->self_ = menu;
  std::weak_ptr<PopupMenu> weak = menu;
  // The owner closes it like an open drop-down list, and gives it every key.
  owner.closePopup();
  owner.setPopupCloser([weak] {
    if (auto m = weak.lock()) m->close();
  });
  owner.setPopupKeys([weak](platform::KeyEvent key) {
    auto m = weak.lock();
    return m && m->keyDown(key);
  });
  return weak;
}

PopupMenu::PopupMenu(Scene& owner, PointF at, std::vector<Item> items)
    : owner_(owner), items_(std::move(items)) {
  const float scale = owner.window().scale();
  const platform::Point origin = owner.window().position();
  platform::WindowOptions options;
  options.size = {kWidth, static_cast<int>(items_.size()) * kRowHeight + 2};
  options.position = {origin.x + static_cast<int>(std::lround(at.x * scale)),
                      origin.y + static_cast<int>(std::lround(at.y * scale))};
  options.owner = &owner.window();
  options.popup = true;
  scene_ = std::make_unique<Scene>(owner.host(), options);
  auto& rows = scene_->add<Rows>(*this);
  rows.setBounds(0, 0, static_cast<float>(options.size.width),
                 static_cast<float>(options.size.height));
  // A screen reader reads a menu of menu items, and follows the highlight.
  scene_->root().setAccessibleRole(platform::AccessibleRole::Menu);
  std::vector<std::string> texts;
  for (const Item& item : items_) texts.push_back(item.text);
  rowNodes_ = addRowNodes(rows, platform::AccessibleRole::MenuItem, texts, kRowHeight,
                          [this](int index) { pick(index); });
  for (std::size_t i = 0; i < items_.size(); ++i) rowNodes_[i]->setEnabled(items_[i].enabled);
  moveHighlight(1);
  scene_->render();
  scene_->window().show();
  // Told once the window is there: the menu opened, then its highlighted row.
  scene_->root().raiseAccessibleEvent(platform::AccessibleEvent::Show);
  for (RowNode* node : rowNodes_) node->tellFocus();
}

PopupMenu::~PopupMenu() = default;

void PopupMenu::moveHighlight(int delta) {
  const int n = static_cast<int>(items_.size());
  if (n == 0) return;
  // Round the ends, past the rows that cannot be used.
  int at = highlighted_;
  for (int tries = 0; tries < n; ++tries) {
    at = at < 0 ? (delta > 0 ? 0 : n - 1) : (at + delta + n) % n;
    if (items_[static_cast<size_t>(at)].enabled) {
      highlight(at);
      return;
    }
  }
}

bool PopupMenu::keyDown(platform::KeyEvent key) {
  using platform::Key;
  if (!open_) return false;
  switch (key.key) {
    case Key::Up:
      moveHighlight(-1);
      return true;
    case Key::Down:
      moveHighlight(1);
      return true;
    case Key::Enter:
    case Key::Space:
      pick(highlighted_);
      return true;
    case Key::Escape:
    case Key::Menu:
    case Key::Tab:
      close();
      return true;
    case Key::F10:
      if (key.shift) close();
      return key.shift;
    default:
      // Nothing else reaches the window under an open menu.
      return key.key != Key::Alt;
  }
}

void PopupMenu::highlight(int row) {
  highlighted_ = row;
  highlightRow(rowNodes_, row);
  if (scene_) scene_->invalidate();
}

void PopupMenu::pick(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  const Item item = items_[static_cast<size_t>(index)];
  if (!item.enabled) return;
  close();
  // Last: the action may open a modal dialog or close the owner's window.
  if (item.action) item.action();
}

void PopupMenu::close() {
  if (!open_) return;
  open_ = false;
  owner_.setPopupKeys(nullptr);
  owner_.setPopupCloser(nullptr);
  scene_->root().raiseAccessibleEvent(platform::AccessibleEvent::Hide);
  scene_->window().hide();
  // The menu's rows had the focus: a screen reader hears it come back.
  if (Element* focused = owner_.focused())
    focused->raiseAccessibleEvent(platform::AccessibleEvent::Focus);
  // The menu may be closing from inside its own event: it goes once that has ended.
  owner_.host().post([doomed = std::move(self_)] {});
}

}  // namespace tw::scene
