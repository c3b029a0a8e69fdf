#pragma once

#include <optional>
#include <string_view>

namespace tw::platform {

// The program's embedded resources: real resources in the Windows executable,
// a compiled-in table in native builds. Name and type match without regard
// to case, as FindResource does. The bytes live as long as the program.
std::optional<std::string_view> findResource(std::string_view name, std::string_view type);

}  // namespace tw::platform
