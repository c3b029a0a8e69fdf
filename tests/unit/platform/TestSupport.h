#pragma once

// Small helpers shared by the platform and data-layer tests: GBK text written
// as Unicode in the source, and the tests' one temporary folder.

#include <string>
#include <string_view>

#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"

namespace tw::test {}  // namespace tw::test
