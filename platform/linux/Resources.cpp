#include "platform/Resources.h"

#include <cstddef>

#include "platform/EmbeddedResources.h"

namespace tw::platform {

namespace {
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::optional<std::string_view> findResource(std::string_view name, std::string_view type) {
  for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
    const EmbeddedResource& r = kEmbeddedResources[i];
    if (equalNoCase(r.name, name) && equalNoCase(r.type, type)) {
      return std::string_view(reinterpret_cast<const char*>(r.data), r.size);
    }
  }
  return std::nullopt;
}

}  // namespace tw::platform
