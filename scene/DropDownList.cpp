/*
 * Holds strings and a selected index, paints the closed box, and owns the popup that shows the
 * rows. popup_ doubles as the open state: open() creates it and registers a closer with the scene,
 * close() hides it and puts off its destruction. A choice in the popup comes back through pick().
 * Keys steer the popup's highlight while it is open and change the selection directly otherwise.
 */
#include "scene/DropDownList.h"

#include <algorithm>

#include "platform/Gbk.h"
#include "scene/AccessKeyText.h"
#include "scene/DropDownPopup.h"
#include "scene/Scene.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

DropDownList::DropDownList(std::string name)
    : Element(ElementKind::DropDownList, std::move(name)) {}

DropDownList::~DropDownList() {
  // The closer registered in open() captures this, so the scene must not keep it past the list's
  // life.
  if (popup_ && scene()) scene()->setPopupCloser(nullptr);
  popup_.reset();
}

void DropDownList::setItems(std::vector<std::string> gbkItems) {
  // The popup's nodes are built from the old items, so it closes before they are replaced.
  // selected_ stays as it is and may now name another item or none.
  close();
  items_ = std::move(gbkItems);
  invalidate();
}

void DropDownList::addItem(std::string gbk) {
  items_.push_back(std::move(gbk));
  invalidate();
}

void DropDownList::clear() {
  close();
  items_.clear();
  selected_ = -1;
  invalidate();
}

void DropDownList::setSelectedIndex(int index) {
  selected_ = index < 0 ? -1 : index;
  invalidate();
  raiseAccessibleEvent(platform::AccessibleEvent::ValueChange);
  if (onChange) onChange();
}

std::string DropDownList::selectedText() const {
  // An index is kept even when no item has it, so the range is checked here, before the cast to
  // size_t.
  if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return {};
  return items_[static_cast<size_t>(selected_)];
}

void DropDownList::open() {
  if (popup_ || !scene() || !shown()) return;
  popup_ = std::make_unique<DropDownPopup>(*this, scene()->host(), scene()->window());
  scene()->setPopupCloser([this] { close(); });
  invalidate();
  raiseAccessibleEvent(platform::AccessibleEvent::StateChange);
}

void DropDownList::close() {
  // release() below empties popup_ before any event goes out, so a nested call ends here and
  // listeners already find isOpen() false.
  if (!popup_) return;
  if (scene()) scene()->setPopupCloser(nullptr);
  // The popup may be closing from inside its own event: it goes away once
  // that event has ended.
  std::shared_ptr<DropDownPopup> doomed(popup_.release());
  doomed->scene().root().raiseAccessibleEvent(platform::AccessibleEvent::Hide);
  doomed->scene().window().hide();
  // The empty task only holds a reference; the popup is destroyed once the host lets go of the
  // task.
  scene()->host().post([doomed] {});
  invalidate();
  raiseAccessibleEvent(platform::AccessibleEvent::StateChange);
  // The list's items had the focus: a screen reader hears it come back to the box.
  if (focused()) raiseAccessibleEvent(platform::AccessibleEvent::Focus);
}

bool DropDownList::doAccessibleAction() {
  if (isOpen()) {
    close();
  } else {
    open();
  }
  return true;
}

void DropDownList::pick(int index) {
  // Closed first, so onChange runs with the list already shut and may open it again or change the
  // items.
  close();
  setSelectedIndex(index);
}

void DropDownList::pointerDown(PointF, platform::MouseButton button) {
  if (button == platform::MouseButton::Left) open();
}

bool DropDownList::keyDown(platform::KeyEvent key) {
  using platform::Key;
  // F4 and Alt with an arrow open the list, and close it taking the highlighted row.
  const bool toggle =
      (key.key == Key::F4 && !key.alt) || (key.alt && (key.key == Key::Down || key.key == Key::Up));
  // Handled before the open list's own keys, or Alt with an arrow would only move the highlight.
  if (toggle) {
    if (!popup_) {
      open();
    } else if (popup_->highlighted() >= 0) {
      pick(popup_->highlighted());
    } else {
      close();
    }
    return true;
  }
  if (popup_) {
    switch (key.key) {
      case Key::Up:
        popup_->moveHighlight(-1);
        return true;
      case Key::Down:
        popup_->moveHighlight(1);
        return true;
      case Key::Escape:
        close();
        return true;
      case Key::Enter:
        if (popup_->highlighted() >= 0)
          pick(popup_->highlighted());
        else
          close();
        return true;
      default:
        return false;
    }
  }
  const int count = static_cast<int>(items_.size());
  if (count == 0) return false;
  if (key.key == Key::Up || key.key == Key::Down) {
    // Without a valid selection Down starts at 0 and Up at the last item. Otherwise the index
    // moves by one and stops at the ends: with 5 items, Down on 4 gives 4 again.
    const int at = (selected_ < 0 || selected_ >= count)
                       ? (key.key == Key::Down ? 0 : count - 1)
                       : std::clamp(selected_ + (key.key == Key::Down ? 1 : -1), 0, count - 1);
    // setSelectedIndex() raises onChange even for the same index, so this test keeps it quiet at
    // the ends. The key still counts as handled.
    if (at != selected_) setSelectedIndex(at);
    return true;
  }
  return false;
}

void DropDownList::paint(raster::Canvas& canvas) {
  using namespace theme;
  const bool on = effectivelyEnabled();
  const Palette p = paletteOf(*this);
  const RectF box = localBounds();
  const auto radii = raster::CornerRadii::all(2);
  canvas.fillRect(box, radii, raster::Paint::solid(p.well));
  raster::Color frame = !on ? p.frameDisabled : (hovered() || popup_) ? p.frameHot : p.frame;
  canvas.strokeRectInside(box, radii, 1, raster::Paint::solid(focused() ? p.focus : frame));
  // The arrow button at the right end.
  const float arrowW = 16;
  // At width 100 the button spans 83 to 99, leaving the frame of 1 free, and the text below spans
  // 4 to 81.
  const RectF button{box.w - arrowW - 1, 1, arrowW, box.h - 2};
  if (p.highContrast)
    canvas.fillRect({button.x, button.y, 1, button.h}, raster::Paint::solid(p.frame));
  else
    canvas.fillRect(button, raster::Paint::linear({{0, raster::Color::argb(0xFF505050)},
                                                   {1, raster::Color::argb(0xFF343434)}},
                                                  true));
  raster::Path arrow;
  const float cx = button.x + button.w / 2, cy = box.h / 2;
  arrow.moveTo(cx - 4, cy - 2);
  arrow.lineTo(cx + 4, cy - 2);
  arrow.lineTo(cx, cy + 2.5f);
  arrow.close();
  canvas.fillPath(arrow, raster::FillRule::NonZero,
                  raster::Paint::solid(on ? p.text : p.textDisabled));
  const std::string shown = selectedText();
  if (!shown.empty()) {
    const RectF text{4, 0, button.x - 6, box.h};
    auto style = controlText(p, on);
    if (focused() && !popup_) {
      canvas.fillRect({2, 2, button.x - 3, box.h - 4}, raster::Paint::solid(p.selection));
      style.color = p.selectionText;
    }
    canvas.drawText(platform::gbkToUnicode(shown), text, style);
  }
}

}  // namespace tw::scene
