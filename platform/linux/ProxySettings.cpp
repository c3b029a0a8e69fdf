#include "platform/ProxySettings.h"

#include "platform/headless/EnvironmentProxySettings.h"

namespace tw::platform {

std::shared_ptr<ProxySettings> systemProxySettings() {
  return std::make_shared<headless::EnvironmentProxySettings>();
}

}  // namespace tw::platform
