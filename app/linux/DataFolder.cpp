#include "app/linux/DataFolder.h"

#include "platform/Gbk.h"

namespace tw::app {

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF);
// each byte that starts no valid sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view bytes, bool* clean) {
  std::u32string text;
  bool ok = true;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const int extra = b < 0x80                 ? 0
                      : b >= 0xC2 && b <= 0xDF ? 1
                      : (b >> 4) == 0xE        ? 2
                      : b >= 0xF0 && b <= 0xF4 ? 3
                                               : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < bytes.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      valid = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    valid = valid && !(extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) &&
            !(extra == 3 && (c < 0x10000 || c > 0x10FFFF));
    if (!valid) {
      ok = false;
      text.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    text.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  if (clean) *clean = ok;
  return text;
}

}  // namespace

std::string dataFolderPath(const char* xdgDataHome, const char* home) {
  auto trimmed = [](std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
  };
  if (xdgDataHome && xdgDataHome[0] == '/') return trimmed(xdgDataHome) + "/tolvane-weather/";
  if (home && home[0] == '/') return trimmed(home) + "/.local/share/tolvane-weather/";
  return {};
}

bool representable(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos) return false;
  bool clean = false;
  decodeUtf8(path, &clean);
  return clean;
}

std::u32string folderText(std::string_view path) { return decodeUtf8(path, nullptr); }

std::u32string messageText(std::string_view gbk, std::string_view folder) {
  std::u32string text;
  if (folder.empty()) return platform::gbkToUnicode(gbk);
  for (;;) {
    const std::size_t at = gbk.find(folder);
    if (at == std::string_view::npos) break;
    text += platform::gbkToUnicode(gbk.substr(0, at));
    text += decodeUtf8(folder, nullptr);
    gbk.remove_prefix(at + folder.size());
  }
  return text + platform::gbkToUnicode(gbk);
}

}  // namespace tw::app
