#pragma once

#include "scene/Element.h"

namespace tw::scene {

// Groups children and paints nothing; the pointer passes through it by default.
class Layout final : public Element {
 public:
  explicit Layout(std::string name) : Element(ElementKind::Layout, std::move(name)) {}
};

}  // namespace tw::scene
