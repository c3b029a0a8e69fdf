#pragma once

#include <string>
#include <vector>

#include "scene/CheckBox.h"

namespace tw::scene {

// A radio button: checking it unchecks every other radio button of its group
// in the scene, and each one whose state changed raises onChange, whether the
// user or the program checked it. A click only ever checks it.
class RadioButton final : public CheckBox {
 public:
  explicit RadioButton(std::string name);

  const std::string& groupName() const { return group_; }
  void setGroupName(std::string group) { group_ = std::move(group); }

  void click() override;
  bool keyDown(platform::KeyEvent key) override;
  void accessKeyPressed() override;
  // The group's shown and enabled buttons in reading order, this one included.
  std::vector<RadioButton*> group();
  // The group is one tab stop: the checked button, or the first when none is.
  bool isGroupStop();
  void paint(raster::Canvas& canvas) override;

 protected:
  void checkedChanged() override;
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  std::string group_;
};

}  // namespace tw::scene
