#pragma once

#include <string>

#include "tests/support/ReferenceImage.h"

namespace tw::raster::testing {

// Reference images of the drawing engine: tests/images/raster/, drawings
// written to raster-actual/; by default they must match exactly.
using Tolerance = testsupport::Tolerance;

inline std::string referencePath(const std::string& name) {
  return testsupport::referencePath("raster", name);
}

inline void expectMatchesReference(const platform::Bitmap& actual, const std::string& name,
                                   Tolerance tol = {}) {
  testsupport::expectMatchesReference(actual, "raster", name, tol);
}

}  // namespace tw::raster::testing
