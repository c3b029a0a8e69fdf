/*
 * Keeps an editable text beside a committed whole number. Typing changes only the text; commit
 * parses and limits it and passes it to setValue, the one place where the number changes and
 * onChange fires. Arrow keys and drags commit before they step, so a half-typed number counts
 * first, and losing the focus commits too.
 */
#include "scene/NumberBox.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "scene/AccessKeyText.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"

namespace tw::scene {

NumberBox::NumberBox(std::string name) : Element(ElementKind::NumberBox, std::move(name)) {}

// "-12,9" gives -12, "1,234" gives 1 because the comma starts a fraction, and ".5" gives 0 because
// fraction digits count as digits. "-" has no digit and "1.2.3" has text left over, so both give
// nothing.
std::optional<long long> NumberBox::parse(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The last digit may be added just below the int limit, so this can reach 21474836469: too big
  // for int, which is why commit clamps before it narrows.
  long long whole = 0;
  int digits = 0;
  for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    // Huge numbers stop growing; the range limits them anyway.
    if (whole < std::numeric_limits<int>::max()) whole = whole * 10 + (text[i] - '0');
  }
  if (i < end && (text[i] == '.' || text[i] == ',')) {
    ++i;
    for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
  }
  if (i != end || digits == 0) return std::nullopt;
  return negative ? -whole : whole;
}

void NumberBox::setValue(int value) {
  value = std::clamp(value, min_, max_);
  const std::string shown = std::to_string(value);
  const bool changed = value != value_;
  value_ = value;
  // The text can differ while the value does not: "007" typed over 7 is shown as "7" and raises
  // ValueChange, but not onChange.
  const bool textChanged = text_ != shown;
  if (textChanged) {
    text_ = shown;
    invalidate();
  }
  if (changed || textChanged) raiseAccessibleEvent(platform::AccessibleEvent::ValueChange);
  // Last, so that the handler finds value and text already in step.
  if (changed && onChange) onChange();
}

void NumberBox::setRange(int minimum, int maximum) {
  min_ = minimum;
  // std::clamp needs min_ <= max_, so setRange(5, 2) becomes the range 5 to 5.
  max_ = std::max(minimum, maximum);
  // Limits the present value to the new range, which may fire onChange, and replaces any text not
  // yet committed.
  setValue(value_);
}

void NumberBox::setText(std::string text) {
  text_ = std::move(text);
  selectAll_ = false;
  invalidate();
}

void NumberBox::commit() {
  auto parsed = parse(text_);
  if (!parsed) {
    text_ = std::to_string(value_);
    invalidate();
    return;
  }
  const long long limited = std::clamp<long long>(*parsed, min_, max_);
  setValue(static_cast<int>(limited));
  text_ = std::to_string(value_);
  invalidate();
}

void NumberBox::focusChanged(bool focused) {
  // Entering the box selects its text, so typing replaces it.
  selectAll_ = focused;
  if (!focused) commit();
  invalidate();
}

bool NumberBox::keyDown(platform::KeyEvent key) {
  using platform::Key;
  switch (key.key) {
    case Key::Enter:
      // Committed, the press goes on to the window: a dialog's default button.
      commit();
      selectAll_ = true;
      invalidate();
      return false;
    case Key::Up:
      // With 12 typed over 5, Up first commits 12 and then steps to 13.
      commit();
      stepBy(1);
      return true;
    case Key::Down:
      commit();
      stepBy(-1);
      return true;
    case Key::Backspace:
    case Key::Delete:
      // With everything selected both keys empty the box. Otherwise the caret is at the end, so
      // Delete finds nothing to remove but still counts as handled.
      if (selectAll_)
        text_.clear();
      else if (key.key == Key::Backspace && !text_.empty())
        text_.pop_back();
      selectAll_ = false;
      invalidate();
      return true;
    default:
      return false;
  }
}

bool NumberBox::charTyped(char32_t ch) {
  static constexpr std::string_view allowed = "0123456789.,-+";
  // The ASCII test comes before the cast, which could otherwise turn U+0130 into an allowed "0".
  if (ch > 0x7F || allowed.find(static_cast<char>(ch)) == std::string_view::npos) return false;
  if (selectAll_) text_.clear();
  selectAll_ = false;
  // At 32 characters a further key is still taken, but adds nothing.
  if (text_.size() < 32) text_ += static_cast<char>(ch);
  invalidate();
  return true;
}

void NumberBox::stepBy(int delta) {
  setValue(value_ + delta);
  selectAll_ = true;
  invalidate();
}

void NumberBox::pointerDown(PointF local, platform::MouseButton button) {
  if (button != platform::MouseButton::Left) return;
  dragging_ = true;
  last_ = local;
}

void NumberBox::pointerMove(PointF local) {
  if (dragging_) {
    // The step depends on the direction of each move, not its length: right and up together give 1
    // + 5 = 6, left and down give -6. y grows downwards, so a smaller y is up.
    int delta = 0;
    if (local.x > last_.x) delta += 1;
    if (local.x < last_.x) delta -= 1;
    if (local.y < last_.y) delta += 5;
    if (local.y > last_.y) delta -= 5;
    last_ = local;
    if (delta) {
      commit();
      stepBy(delta);
    }
  }
  Element::pointerMove(local);
}

void NumberBox::pointerUp(PointF, platform::MouseButton) { dragging_ = false; }

void NumberBox::paint(raster::Canvas& canvas) {
  using namespace theme;
  const bool on = effectivelyEnabled();
  const Palette p = paletteOf(*this);
  const RectF box = localBounds();
  const auto radii = raster::CornerRadii::all(2);
  canvas.fillRect(box, radii, raster::Paint::solid(p.well));
  canvas.strokeRectInside(box, radii, 1,
                          raster::Paint::solid(!on         ? p.frameDisabled
                                               : focused() ? p.focus
                                               : hovered() ? p.frameHot
                                                           : p.frame));
  const std::u32string shown(text_.begin(), text_.end());
  auto style = controlText(p, on);
  const float textW = canvas.measureText(shown, style.font).x;
  const RectF area{4, 0, box.w - 8, box.h};
  if (focused() && selectAll_ && !shown.empty())
    canvas.fillRect({area.x - 1, 3, std::min(textW + 2, area.w + 1), box.h - 6},
                    raster::Paint::solid(p.selection));
  if (focused() && selectAll_) style.color = p.selectionText;
  canvas.drawText(shown, area, style);
  if (focused() && !selectAll_) {
    // A steady caret after the text; it does not blink, so the box never wakes the program.
    const float x = std::min(area.x + textW + 1, area.x + area.w);
    canvas.fillRect({x, 4, 1, box.h - 8}, raster::Paint::solid(p.text));
  }
}

}  // namespace tw::scene
