#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::platform {

// The value of an environment variable as GBK text; nothing when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);

// Full path of the running executable, GBK, as the system reports it.
std::string executablePath();

}  // namespace tw::platform
