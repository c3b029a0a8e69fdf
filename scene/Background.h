#pragma once

#include "scene/Element.h"

namespace tw::scene {

// The ground of a window: paints nothing; only holds the tree. Its hit-test
// flag starts on, as for every element but layouts; windows turn it off.
class Background final : public Element {
 public:
  explicit Background(std::string name) : Element(ElementKind::Background, std::move(name)) {}
};

}  // namespace tw::scene
