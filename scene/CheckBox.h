#pragma once

#include <string>

#include "scene/Element.h"

namespace tw::scene {

// A standard check box: a small box with a tick and its text to the right.
// A click inverts it; space and enter invert it while it has the focus.
// Setting the state by program raises onChange like the user does.
class CheckBox : public Element {
 public:
  explicit CheckBox(std::string name);

  const std::string& text() const { return text_; }
  void setText(std::string gbk);
  bool checked() const { return checked_; }
  void setChecked(bool checked);

  Handler onChange;

  bool focusable() const override { return true; }
  void click() override;
  bool keyDown(platform::KeyEvent key) override;
  void accessKeyPressed() override;
  bool drawsHover() const override { return true; }
  void paint(raster::Canvas& canvas) override;
  bool doAccessibleAction() override;

 protected:
  CheckBox(ElementKind kind, std::string name);
  void describeAccessible(platform::AccessibleDescription& d) const override;

  // The state changed (already stored); repaints and raises onChange.
  virtual void checkedChanged();
  const std::u32string& drawnText() const { return drawn_; }

  // The glyph check box runs its action before it inverts itself.
  bool actionFirst_ = false;

 private:
  std::string text_;
  std::u32string drawn_;
  bool checked_ = false;
};

}  // namespace tw::scene
