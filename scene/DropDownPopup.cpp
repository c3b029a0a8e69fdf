/*
 * Shows a drop-down list's items in a window of their own and turns pointer and highlight moves
 * into a choice. The popup works out its place from the owner's box, builds a scene with one Rows
 * element, draws it and then shows it. Rows reads the items straight from the owner and keeps the
 * highlighted row and the first visible one. Painting, hit-testing and the accessibility nodes all
 * count from that first row. A choice goes to the owner's pick(), which closes the popup.
 */
#include "scene/DropDownPopup.h"

#include <algorithm>
#include <cmath>

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/DropDownList.h"
#include "scene/RowNode.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

namespace {
constexpr float kScrollBarWidth = 7;
}

// All rows of the list in one element; only kMaxVisibleRows show at a time.
class DropDownPopup::Rows final : public Element {
 public:
  explicit Rows(DropDownList& owner) : Element(ElementKind::Layout, "Rows"), owner_(owner) {
    setHitTest(true);
    // Starts on the owner's selection, scrolled into view; an index outside the items highlights
    // nothing. nodes_ is still empty here, so the nodes get their places later, in addNodes().
    highlighted_ = owner.selectedIndex();
    const int count = static_cast<int>(owner.items().size());
    if (highlighted_ < 0 || highlighted_ >= count) highlighted_ = -1;
    ensureVisible(highlighted_);
  }

  int count() const { return static_cast<int>(owner_.items().size()); }
  // An empty list counts as one row, matching the window height set by the popup's constructor.
  int visibleRows() const { return std::clamp(count(), 1, DropDownList::kMaxVisibleRows); }
  bool scrolls() const { return count() > visibleRows(); }
  int highlighted() const { return highlighted_; }
  int first() const { return first_; }

  void scrollBy(int rows) {
    // Keeps the last page full: 20 items with 8 showing stop at first row 12. first_ changes only
    // here, so the nodes and the picture follow each scroll.
    const int top = std::clamp(first_ + rows, 0, std::max(0, count() - visibleRows()));
    if (top == first_) return;
    first_ = top;
    placeNodes();
    invalidate();
  }

  // The items as a screen reader reads them: every one a list item, those
  // scrolled out of view kept as offscreen.
  void addNodes() {
    nodes_ = addRowNodes(*this, platform::AccessibleRole::ListItem, owner_.items(),
                         DropDownList::kRowHeight, [this](int row) { owner_.pick(row); });
    // The same width as a painted row: the frame's 2 and the scroll bar are left out.
    const float textWidth = width() - 2 - (scrolls() ? kScrollBarWidth : 0);
    for (RowNode* node : nodes_) {
      node->setAccessibleWhenHidden(true);
      node->setSize(textWidth, node->height());
    }
    placeNodes();
    highlightRow(nodes_, highlighted_);
  }
  void tellFocus() {
    for (RowNode* node : nodes_) node->tellFocus();
  }

  void moveHighlight(int delta) {
    if (count() == 0) return;
    // Without a highlight a move down starts at the first row and a move up at the last; otherwise
    // it stops at the ends. The owner's selection does not change until pick().
    const int next = highlighted_ < 0 ? (delta > 0 ? 0 : count() - 1)
                                      : std::clamp(highlighted_ + delta, 0, count() - 1);
    setHighlight(next);
    ensureVisible(next);
  }

  void pointerMove(PointF p) override {
    // Over the scroll bar, or off the rows, the last highlight stays.
    if (onScrollBar(p)) return;
    const int row = rowAt(p);
    if (row >= 0) setHighlight(row);
  }

  // click() carries no position, so the release point is kept for it and has to be stored before
  // it runs.
  void pointerUp(PointF p, platform::MouseButton) override { releasedAt_ = p; }

  void click() override {
    if (onScrollBar(releasedAt_)) {
      // The track pages the list towards the press, like a standard scroll bar.
      const float thumbTop = thumb().y;
      scrollBy(releasedAt_.y < thumbTop ? -visibleRows() : visibleRows());
      return;
    }
    const int row = rowAt(releasedAt_);
    // Kept last: pick() closes the popup this element belongs to, and the owner then holds it only
    // through a posted task.
    if (row >= 0) owner_.pick(row);
  }

  void wheel(int delta) override { scrollBy(delta > 0 ? -3 : 3); }

  void paint(raster::Canvas& canvas) override {
    using namespace theme;
    const Palette p = paletteOf(*this);
    const RectF box = localBounds();
    canvas.fillRect(box, raster::Paint::solid(p.ground));
    const float textRight = box.w - 1 - (scrolls() ? kScrollBarWidth : 0);
    const int last = std::min(count(), first_ + visibleRows());
    for (int i = first_; i < last; ++i) {
      const RectF row{1, 1 + static_cast<float>((i - first_) * DropDownList::kRowHeight),
                      textRight - 1, static_cast<float>(DropDownList::kRowHeight)};
      auto style = controlText(p, true);
      if (i == highlighted_) {
        canvas.fillRect(row, raster::Paint::solid(p.selection));
        style.color = p.selectionText;
      }
      canvas.drawText(platform::gbkToUnicode(owner_.items()[static_cast<size_t>(i)]),
                      {row.x + 4, row.y, row.w - 6, row.h}, style);
    }
    if (scrolls()) {
      canvas.fillRect({textRight, 1, kScrollBarWidth, box.h - 2},
                      raster::Paint::solid(raster::Color::argb(0xFF333333)));
      canvas.fillRect(thumb(), raster::CornerRadii::all(2), raster::Paint::solid(p.frame));
    }
    canvas.strokeRectInside(
        box, {}, 1,
        raster::Paint::solid(p.highContrast ? p.frame : raster::Color::argb(0xFF7A7A7A)));
  }

 private:
  void setHighlight(int row) {
    if (row == highlighted_) return;
    highlighted_ = row;
    highlightRow(nodes_, row);
    invalidate();
  }

  void placeNodes() {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const int shownAt = static_cast<int>(i) - first_;
      nodes_[i]->setPosition(1, 1 + static_cast<float>(shownAt * DropDownList::kRowHeight));
      nodes_[i]->setVisible(shownAt >= 0 && shownAt < visibleRows());
    }
  }

  void ensureVisible(int row) {
    // Scrolls just far enough: with rows 0 to 7 showing, row 12 moves first_ to 5 and becomes the
    // last visible row. A row above the view becomes the first.
    if (row < 0) return;
    if (row < first_) scrollBy(row - first_);
    if (row >= first_ + visibleRows()) scrollBy(row - (first_ + visibleRows() - 1));
  }

  bool onScrollBar(PointF p) const { return scrolls() && p.x >= width() - 1 - kScrollBarWidth; }

  // With 20 items, 8 showing and height 154, the track is 152 and the thumb 60.8. At first_ 12 its
  // top is 92.2 and it ends at 153, the end of the track. Used only while the list scrolls, so
  // count() is not 0.
  RectF thumb() const {
    const float track = height() - 2;
    const float h = std::max(12.0f, track * visibleRows() / count());
    const float range = std::max(1, count() - visibleRows());
    const float y = 1 + (track - h) * first_ / range;
    return {width() - 1 - kScrollBarWidth + 1, y, kScrollBarWidth - 2, h};
  }

  int rowAt(PointF p) const {
    // The cast below cuts towards zero and would turn a point just above the rows into the first
    // one, so y under 1 is refused here.
    if (p.y < 1 || p.x < 0 || p.x >= width()) return -1;
    // With first_ 3, y 40 gives 39 / 19, cut to 2, so row 5. The check after it rejects the frame
    // line below the last row.
    const int row = first_ + static_cast<int>((p.y - 1) / DropDownList::kRowHeight);
    return row >= first_ && row < std::min(count(), first_ + visibleRows()) ? row : -1;
  }

  DropDownList& owner_;
  int highlighted_ = -1;
  int first_ = 0;
  PointF releasedAt_;
  std::vector<RowNode*> nodes_;
};

DropDownPopup::DropDownPopup(DropDownList& owner, platform::UiHost& host,
                             platform::HostWindow& ownerWindow) {
  const int count = static_cast<int>(owner.items().size());
  const int rows = std::clamp(count, 1, DropDownList::kMaxVisibleRows);
  const PointF at = owner.scenePosition();
  const platform::Point origin = ownerWindow.position();
  // Right below the box as the owner shows it, in its device pixels.
  const float scale = ownerWindow.scale();
  platform::WindowOptions options;
  // In layout units, while the position below is in device pixels. The extra 2 is the frame's top
  // and bottom, so 8 rows make 154.
  options.size = {static_cast<int>(owner.width()), rows * DropDownList::kRowHeight + 2};
  // At scale 1.5, with the window at 100,200 and a box at 10,20 of height 20, the popup goes to
  // 115,260. At scale 1 fractions are cut off, not rounded.
  if (scale == 1)
    options.position = {origin.x + static_cast<int>(at.x),
                        origin.y + static_cast<int>(at.y + owner.height())};
  else
    options.position = {origin.x + static_cast<int>(std::lround(at.x * scale)),
                        origin.y + static_cast<int>(std::lround((at.y + owner.height()) * scale))};
  options.owner = &ownerWindow;
  options.popup = true;
  scene_ = std::make_unique<Scene>(host, options);
  rows_ = &scene_->add<Rows>(owner);
  // Must come before addNodes(), which takes the width of its nodes from these bounds.
  rows_->setBounds(0, 0, static_cast<float>(options.size.width),
                   static_cast<float>(options.size.height));
  rows_->addNodes();
  // Drawn before it shows, so it takes the pointer at once.
  scene_->render();
  scene_->window().show();
  // Told once the window is there: the list, then its highlighted item.
  scene_->root().raiseAccessibleEvent(platform::AccessibleEvent::Show);
  rows_->tellFocus();
}

DropDownPopup::~DropDownPopup() = default;

int DropDownPopup::highlighted() const { return rows_->highlighted(); }
int DropDownPopup::firstVisibleRow() const { return rows_->first(); }
void DropDownPopup::moveHighlight(int delta) { rows_->moveHighlight(delta); }
void DropDownPopup::scrollBy(int rows) { rows_->scrollBy(rows); }

}  // namespace tw::scene
