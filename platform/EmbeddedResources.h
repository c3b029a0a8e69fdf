#pragma once

#include <cstddef>

namespace tw::platform {

// The compiled-in resource table of native builds, defined by the generated
// source of the tw_resources target (which every executable links directly).
struct EmbeddedResource {
  const char* name;
  const char* type;
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;

}  // namespace tw::platform
