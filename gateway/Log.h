#pragma once

#include <string_view>

namespace tw::gateway {

// One line on standard error with a UTC time stamp; journald or the test log
// keeps it. Control characters become "?" and the text is cut at 400 bytes.
// Nothing here ever receives a key or, unless the operator asked for it, a
// client address.
void logLine(std::string_view text);

// Tests keep their output quiet.
void setLogging(bool enabled);

}  // namespace tw::gateway
