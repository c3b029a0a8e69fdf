#include "platform/Environment.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/Gbk.h"

namespace tw::platform {

namespace {

// Linux hands out UTF-8; the program's texts are GBK.
std::string utf8ToGbk(std::string_view utf8) {
  std::u32string text;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      auto t = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      text.push_back(U'?');
      ++i;
      continue;
    }
    text.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return unicodeToGbk(text);
}

}  // namespace

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return utf8ToGbk(value);
}

std::string executablePath() {
  // A path: the system's bytes, as the file calls and the autostart entry take them.
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace tw::platform
