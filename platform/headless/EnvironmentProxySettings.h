#pragma once

#include "platform/ProxySettings.h"

namespace tw::platform::headless {

// The proxy from the environment, as command-line tools take it: http_proxy
// (else HTTP_PROXY) and no_proxy (else NO_PROXY), read on every call. The
// Linux build's system settings, and the headless host's on any platform.
class EnvironmentProxySettings final : public ProxySettings {
 public:
  SystemProxy proxyFor(std::string_view url, Deadline deadline) override;
};

}  // namespace tw::platform::headless
