#pragma once

#include <string>
#include <string_view>

namespace tw::platform::win32 {

// Texts crossing into the wide Windows calls: UTF-32 from the scene, GBK from
// the rest of the program. Characters outside the BMP become surrogate pairs.
std::wstring toWide(std::u32string_view text);
std::wstring gbkToWide(std::string_view gbk);

}  // namespace tw::platform::win32
