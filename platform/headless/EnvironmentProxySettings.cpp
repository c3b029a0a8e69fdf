#include "platform/headless/EnvironmentProxySettings.h"

#include "platform/Environment.h"

namespace tw::platform::headless {

namespace {

// The lower-case name first, as curl and wget read them; an empty value
// counts as set (it turns the proxy off).
std::string firstSet(std::string_view lower, std::string_view upper) {
  if (auto value = environmentVariable(lower)) return *value;
  return environmentVariable(upper).value_or(std::string());
}

}  // namespace

SystemProxy EnvironmentProxySettings::proxyFor(std::string_view, Deadline) {
  SystemProxy out;
  out.form = SystemProxy::Form::Environment;
  out.proxy = firstSet("http_proxy", "HTTP_PROXY");
  if (!out.proxy.empty()) out.bypass = firstSet("no_proxy", "NO_PROXY");
  return out;
}

}  // namespace tw::platform::headless
