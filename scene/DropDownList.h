#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/Element.h"

namespace tw::scene {

class DropDownPopup;

// A drop-down list of strings. The box shows the selected item; a press opens
// the list below the box in a popup window of its own, with rows of
// kRowHeight px, scrolling when the items do not fit. Picking a row, Escape or
// a press anywhere else closes it. Setting the selection, by the user or the
// program, raises onChange even when it stays the same. Index -1 is no
// selection; an index outside the items is kept as it is and shows no entry.
class DropDownList final : public Element {
 public:
  static constexpr int kRowHeight = 19;
  static constexpr int kMaxVisibleRows = 8;

  explicit DropDownList(std::string name);
  ~DropDownList() override;

  const std::vector<std::string>& items() const { return items_; }
  void setItems(std::vector<std::string> gbkItems);
  void addItem(std::string gbk);
  // Removes every item; the selection goes with them (no change is raised).
  void clear();

  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int index);
  // The selected item's text, or empty when none is shown.
  std::string selectedText() const;

  bool isOpen() const { return popup_ != nullptr; }
  void open();
  void close();
  // Used by the popup.
  void pick(int index);

  Handler onChange;

  bool focusable() const override { return true; }
  void pointerDown(PointF local, platform::MouseButton button) override;
  bool keyDown(platform::KeyEvent key) override;
  bool drawsHover() const override { return true; }
  void paint(raster::Canvas& canvas) override;
  bool doAccessibleAction() override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  std::vector<std::string> items_;
  int selected_ = -1;
  std::unique_ptr<DropDownPopup> popup_;
};

}  // namespace tw::scene
