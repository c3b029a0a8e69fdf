#pragma once

#include <string>

#include "tests/support/ReferenceImage.h"

namespace tw::widget::test {

using raster::writePng;

// Reference images of the widget window: tests/images/widget/, drawings
// written to widget-actual/; by default they must match exactly.
using Tolerance = testsupport::Tolerance;

inline std::string referencePath(const std::string& name) {
  return testsupport::referencePath("widget", name);
}

inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& name,
                                   Tolerance tol = {}) {
  testsupport::expectMatchesReference(actual, "widget", name, tol);
}

}  // namespace tw::widget::test
