#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scene/Element.h"

namespace tw::scene {

// One row of a list or menu whose rows are drawn by one element (the
// drop-down list's popup, the context menu), as a screen reader reads it: a
// list item or menu item named with the row's text over the row's box,
// selected and focused while highlighted, its action taking the row. It
// draws nothing and takes no pointer: the rows' element does both.
class RowNode final : public Element {
 public:
  RowNode(platform::AccessibleRole role, std::string text, std::function<void()> take);

  bool highlighted() const { return highlighted_; }
  // The highlight moved here (or away): the popup's scene focuses the row,
  // which a screen reader hears as the focus and a selection change.
  void setHighlighted(bool on);
  // Raises the focus event again, for a popup whose window has just shown.
  void tellFocus();

  bool focusable() const override { return true; }
  bool doAccessibleAction() override;

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override;

 private:
  platform::AccessibleRole role_;
  std::string text_;
  std::function<void()> take_;
  bool highlighted_ = false;
};

// One node per text under `rows`, a row of `rowHeight` each from y = 1 down;
// `take(i)` is the action of the i-th.
std::vector<RowNode*> addRowNodes(Element& rows, platform::AccessibleRole role,
                                  const std::vector<std::string>& texts, float rowHeight,
                                  const std::function<void(int)>& take);

// Moves the highlight among `nodes` to `index` (-1: none).
void highlightRow(const std::vector<RowNode*>& nodes, int index);

}  // namespace tw::scene
