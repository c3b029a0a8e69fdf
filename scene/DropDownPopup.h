#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/Scene.h"

namespace tw::scene {

class DropDownList;

// The open list of a drop-down list: its own popup window under the box,
// one row per item, a highlighted row that follows the pointer and the keys,
// and a scroll offset when there are more items than rows.
class DropDownPopup {
 public:
  DropDownPopup(DropDownList& owner, platform::UiHost& host, platform::HostWindow& ownerWindow);
  ~DropDownPopup();

  Scene& scene() { return *scene_; }
  int highlighted() const;
  int firstVisibleRow() const;
  void moveHighlight(int delta);
  void scrollBy(int rows);

 private:
  class Rows;
  std::unique_ptr<Scene> scene_;
  Rows* rows_ = nullptr;
};

}  // namespace tw::scene
