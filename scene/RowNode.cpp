#include "scene/RowNode.h"

#include "scene/Scene.h"

namespace tw::scene {

RowNode::RowNode(platform::AccessibleRole role, std::string text, std::function<void()> take)
    : Element(ElementKind::Layout, "Row"),
      role_(role),
      text_(std::move(text)),
      take_(std::move(take)) {
  setHitTest(false);
}

void RowNode::setHighlighted(bool on) {
  if (on == highlighted_) return;
  highlighted_ = on;
  Scene* s = scene();
  if (on && s) s->setFocus(this);
  if (!on && s && s->focused() == this) s->setFocus(nullptr);
  raiseAccessibleEvent(platform::AccessibleEvent::StateChange);
}

void RowNode::tellFocus() {
  if (highlighted_) raiseAccessibleEvent(platform::AccessibleEvent::Focus);
}

bool RowNode::doAccessibleAction() {
  if (!take_ || !effectivelyEnabled()) return false;
  take_();
  return true;
}

void RowNode::describeAccessible(platform::AccessibleDescription& d) const {
  namespace st = platform::accessible_state;
  d.role = role_;
  d.name = text_;
  d.action = platform::AccessibleAction::Select;
  d.states |= st::Selectable | (highlighted_ ? st::Selected : 0u);
}

std::vector<RowNode*> addRowNodes(Element& rows, platform::AccessibleRole role,
                                  const std::vector<std::string>& texts, float rowHeight,
                                  const std::function<void(int)>& take) {
  std::vector<RowNode*> nodes;
  nodes.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int index = static_cast<int>(i);
    auto& node = rows.add<RowNode>(role, texts[i], [take, index] { take(index); });
    node.setBounds(1, 1 + rowHeight * static_cast<float>(i), rows.width() - 2, rowHeight);
    nodes.push_back(&node);
  }
  return nodes;
}

void highlightRow(const std::vector<RowNode*>& nodes, int index) {
  // The old row first, so the new one's focus is the last word.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (static_cast<int>(i) != index) nodes[i]->setHighlighted(false);
  if (index >= 0 && index < static_cast<int>(nodes.size()))
    nodes[static_cast<std::size_t>(index)]->setHighlighted(true);
}

}  // namespace tw::scene
