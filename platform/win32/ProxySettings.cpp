#include "platform/ProxySettings.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/ThreadStack.h"
#include "platform/win32/SystemLibrary.h"

namespace tw::platform {

namespace {

// winhttp.dll is loaded for a refresh's lookups and freed after them, so an
// idle widget maps no part of it; the functions are looked up by name.
using GetIEProxyConfigFn = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
using OpenFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using SetTimeoutsFn = BOOL(WINAPI*)(HINTERNET, int, int, int, int);
using GetProxyForUrlFn = BOOL(WINAPI*)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*,
                                       WINHTTP_PROXY_INFO*);
using CloseHandleFn = BOOL(WINAPI*)(HINTERNET);

// One reference to winhttp.dll, taken from the system folder only (never the
// program's folder or the current one), held while the object lives.
class WinHttp {
 public:
  WinHttp() {
    module_ = win32::loadSystemLibrary(L"winhttp.dll");
    if (!module_) return;
    getIEProxyConfig =
        win32::procedure<GetIEProxyConfigFn>(module_, "WinHttpGetIEProxyConfigForCurrentUser");
    open = win32::procedure<OpenFn>(module_, "WinHttpOpen");
    setTimeouts = win32::procedure<SetTimeoutsFn>(module_, "WinHttpSetTimeouts");
    getProxyForUrl = win32::procedure<GetProxyForUrlFn>(module_, "WinHttpGetProxyForUrl");
    closeHandle = win32::procedure<CloseHandleFn>(module_, "WinHttpCloseHandle");
  }
  ~WinHttp() {
    if (module_) FreeLibrary(module_);
  }
  WinHttp(const WinHttp&) = delete;
  WinHttp& operator=(const WinHttp&) = delete;

  bool hasAutoProxy() const { return open && setTimeouts && getProxyForUrl && closeHandle; }

  GetIEProxyConfigFn getIEProxyConfig = nullptr;
  OpenFn open = nullptr;
  SetTimeoutsFn setTimeouts = nullptr;
  GetProxyForUrlFn getProxyForUrl = nullptr;
  CloseHandleFn closeHandle = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// The settings are host names and ports: ASCII. Anything else becomes "?",
// which no host name holds, so such an entry is skipped later.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

std::wstring widen(std::string_view text) {
  std::wstring out;
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : L'?');
  return out;
}

// Takes the strings WinHTTP allocated and frees them.
std::string takeString(LPWSTR& text) {
  std::string out = narrow(text);
  if (text) GlobalFree(text);
  text = nullptr;
  return out;
}

struct UserConfig {
  bool autoDetect = false;
  std::wstring autoConfigUrl;
  std::string proxy;
  std::string bypass;
};

std::optional<UserConfig> readUserConfig(const WinHttp& api) {
  if (!api.getIEProxyConfig) return std::nullopt;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
  if (!api.getIEProxyConfig(&raw)) return std::nullopt;
  UserConfig config;
  config.autoDetect = raw.fAutoDetect != FALSE;
  config.autoConfigUrl = widen(takeString(raw.lpszAutoConfigUrl));
  config.proxy = takeString(raw.lpszProxy);
  config.bypass = takeString(raw.lpszProxyBypass);
  return config;
}

// What the automatic configuration said, shared between the worker that
// waits for it and the helper thread that asks WinHTTP; the helper may
// outlive the wait, so it owns its own share and its own reference to the library.
struct AutoLookup {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  bool answered = false;  // detection or the script gave an answer
  SystemProxy result;
};

void runAutoLookup(const std::shared_ptr<AutoLookup>& state, const std::wstring& url,
                   const UserConfig& config, int timeoutMs) {
  bool answered = false;
  SystemProxy result;
  WinHttp api;
  HINTERNET session = api.hasAutoProxy()
                          ? api.open(L"TolvaneWeather", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                          : nullptr;
  if (session) {
    // The script's download gets no longer than the caller waits.
    api.setTimeouts(session, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
    WINHTTP_PROXY_INFO info{};
    // Detection first, then the script's address, in two calls: some
    // implementations refuse both flags in one.
    if (config.autoDetect) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      answered = api.getProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
    }
    if (!answered && !config.autoConfigUrl.empty()) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = config.autoConfigUrl.c_str();
      answered = api.getProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
    }
    if (answered && info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      result.proxy = narrow(info.lpszProxy);
      result.bypass = narrow(info.lpszProxyBypass);
    }
    if (info.lpszProxy) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
    api.closeHandle(session);
  }
  std::lock_guard lock(state->mutex);
  state->finished = true;
  state->answered = answered;
  state->result = std::move(result);
  state->changed.notify_all();
}

// The automatic configuration's answer for `url`, or nothing when it gave
// none by `deadline` (no script found, a script that cannot be fetched or
// evaluated, or simply too slow).
std::optional<SystemProxy> automaticProxy(std::string_view url, const UserConfig& config,
                                          Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::nullopt;
  auto state = std::make_shared<AutoLookup>();
  const int timeoutMs = static_cast<int>(std::min<long long>(left.count(), 600000));
  try {
    std::thread([state, wideUrl = widen(url), config, timeoutMs] {
      runAutoLookup(state, wideUrl, config, timeoutMs);
      releaseUnusedStack();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(state->mutex);
  if (!state->changed.wait_until(lock, deadline, [&] { return state->finished; })) {
    return std::nullopt;
  }
  if (!state->answered) return std::nullopt;
  return state->result;
}

// WinHTTP's view of the current user's Internet settings, read once per
// refresh on its worker: the object is made for one refresh, and the library
// stays loaded from its first lookup until the worker lets go of it.
class WinHttpProxySettings final : public ProxySettings {
 public:
  SystemProxy proxyFor(std::string_view url, Deadline deadline) override {
    try {
      if (!api_) {
        api_ = std::make_unique<WinHttp>();
        config_ = readUserConfig(*api_);
      }
      if (!config_) return {};
      if (!automaticFailed_ && (config_->autoDetect || !config_->autoConfigUrl.empty())) {
        if (auto answer = automaticProxy(url, *config_, deadline)) return *answer;
        automaticFailed_ = true;
      }
      // Without an answer from the automatic configuration, the fixed
      // settings hold, as for the system's own programs; with none, directly.
      SystemProxy out;
      out.proxy = config_->proxy;
      out.bypass = config_->bypass;
      return out;
    } catch (...) {
      return {};
    }
  }

 private:
  std::unique_ptr<WinHttp> api_;
  std::optional<UserConfig> config_;
  // A refresh waits for a failing automatic configuration once, not per request.
  bool automaticFailed_ = false;
};

}  // namespace

std::shared_ptr<ProxySettings> systemProxySettings() {
  return std::make_shared<WinHttpProxySettings>();
}

}  // namespace tw::platform
