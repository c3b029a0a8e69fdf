#pragma once
// The tests write their texts as Unicode literals; the scene and the files
// hold GBK bytes.
#include <string>
#include <string_view>

#include "platform/Gbk.h"

namespace tw::test {

inline std::string gbk(std::u32string_view text) { return platform::unicodeToGbk(text); }

}  // namespace tw::test
