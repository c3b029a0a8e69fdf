#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/Scene.h"

namespace tw::scene {

class RowNode;

// A context menu in a popup window of its own: one row per item, a
// highlighted row that follows the pointer and the arrow keys, Enter or a
// click running the item, Escape, a press elsewhere or the owner losing the
// keyboard closing it. While it is open, the owner scene's keys go to it.
class PopupMenu {
 public:
  struct Item {
    std::string text;  // GBK
    bool enabled = true;
    std::function<void()> action;
  };

  static constexpr int kRowHeight = 19;
  static constexpr int kWidth = 80;

  // Opens a menu over `owner` with its top-left corner at `at` (the owner's
  // units), the first usable row highlighted. The menu keeps itself alive
  // until it closes; the returned handle only watches it.
  static std::weak_ptr<PopupMenu> open(Scene& owner, PointF at, std::vector<Item> items);

  PopupMenu(Scene& owner, PointF at, std::vector<Item> items);
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  Scene& scene() { return *scene_; }
  const std::vector<Item>& items() const { return items_; }
  int highlighted() const { return highlighted_; }
  bool isOpen() const { return open_; }
  bool keyDown(platform::KeyEvent key);
  // Closes the menu and runs the item's action when it is usable.
  void pick(int index);
  void close();

 private:
  class Rows;
  void moveHighlight(int delta);
  void highlight(int row);

  Scene& owner_;
  std::vector<Item> items_;
  std::unique_ptr<Scene> scene_;
  std::vector<RowNode*> rowNodes_;  // the rows as a screen reader reads them
  int highlighted_ = -1;
  bool open_ = true;
  std::shared_ptr<PopupMenu> self_;  // held while open
};

}  // namespace tw::scene
