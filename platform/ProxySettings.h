#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Socket.h"

namespace tw::platform {

// What the system says about proxies for one URL, as the texts it keeps
// them in; weather/Proxy.h reads them. An empty `proxy` means: connect directly.
struct SystemProxy {
  enum class Form {
    // Windows' Internet settings: `proxy` is "host:port" or a per-scheme list
    // ("http=host:port;https=host:port"), `bypass` the list of hosts that go
    // directly ("<local>;*.example;10.*").
    Windows,
    // The environment's http_proxy ("http://host:port/") and no_proxy
    // ("example.org,.corp,10.0.0.0/8").
    Environment,
  };
  Form form = Form::Windows;
  std::string proxy;
  std::string bypass;
};

// The current user's proxy configuration. One object serves one refresh: it
// is asked once per request, may read the settings once for all of them, and
// remembers within its life what it found slow or broken (an automatic
// configuration script that timed out is not tried again for the next
// request of the same refresh).
class ProxySettings {
 public:
  virtual ~ProxySettings() = default;

  // What the system says for `url` (an "http://" URL). Never throws and
  // returns by `deadline`: an automatic configuration that gives no answer
  // in time (no script found, or one that cannot be fetched or evaluated)
  // leaves the fixed settings, and without those: directly.
  virtual SystemProxy proxyFor(std::string_view url, Deadline deadline) = 0;
};

// The system's own settings: WinHTTP's view of the Internet settings on
// Windows, the environment variables on Linux. A new object reads them
// afresh, so a changed setting applies to the next refresh.
std::shared_ptr<ProxySettings> systemProxySettings();

}  // namespace tw::platform
