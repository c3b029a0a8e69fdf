#pragma once

// Small helpers shared by the platform and data-layer tests: GBK text written
// as Unicode in the source, and the tests' one temporary folder.

#include <string>
#include <string_view>

#include "platform/Gbk.h"
#include "tests/support/TempFolder.h"

namespace tw::test {

inline std::string gbk(std::u32string_view text) { return platform::unicodeToGbk(text); }

}  // namespace tw::test
