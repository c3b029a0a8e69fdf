#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scene/Element.h"

namespace tw::scene {

// An editable box of whole numbers in [min, max]. What is typed is committed
// on Enter and when the box loses the focus: the text is read as a number
// (a fraction is dropped, not rounded), limited to the range and shown again;
// a text that is no number brings back the old value. Only "0123456789.,-+"
// can be typed. Up and Down step by 1; dragging inside steps by 1 per
// sideways movement (right adds) and by 5 per vertical movement (up adds).
class NumberBox final : public Element {
 public:
  explicit NumberBox(std::string name);

  int value() const { return value_; }
  void setValue(int value);  // limited to the range
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  void setRange(int minimum, int maximum);
  // The text shown, typed or committed (ASCII).
  const std::string& text() const { return text_; }
  // Puts a text in the box as if typed; it counts once committed.
  void setText(std::string text);
  void commit();

  // Reads a typed text as a whole number: optional sign, digits, an optional
  // "." or "," with more digits; nothing when the text is no number.
  static std::optional<long long> parse(std::string_view text);

  Handler onChange;

  bool focusable() const override { return true; }
  void focusChanged(bool focused) override;
  bool keyDown(platform::KeyEvent key) override;
  bool charTyped(char32_t ch) override;
  void pointerDown(PointF local, platform::MouseButton button) override;
  void pointerMove(PointF local) override;
  void pointerUp(PointF local, platform::MouseButton button) override;
  bool drawsHover() const override { return true; }
  void paint(raster::Canvas& canvas) override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  void stepBy(int delta);

  int value_ = 0;
  int min_ = 0;
  int max_ = 100;
  std::string text_ = "0";
  bool selectAll_ = false;
  bool dragging_ = false;
  PointF last_;
};

}  // namespace tw::scene
