#include "platform/ProxySettings.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/ProxyLookup.h"
#include "platform/win32/SystemLibrary.h"

namespace tw::platform {

namespace {

// winhttp.dll is loaded by the lookup copy only (below), so the widget's own
// process never maps it; the functions are looked up by name.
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

// The automatic configuration's answer for `url`: detection first, then the
// script's address, in two calls (some implementations refuse both flags in
// one). Nothing when neither answers within `timeoutMs`.
std::optional<SystemProxy> automaticProxy(const WinHttp& api, const std::wstring& url,
                                          const UserConfig& config, int timeoutMs) {
  if (!api.hasAutoProxy()) return std::nullopt;
  HINTERNET session = api.open(L"TolvaneWeather", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return std::nullopt;
  // The script's download gets no longer than the caller waits.
  api.setTimeouts(session, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
  bool answered = false;
  WINHTTP_PROXY_INFO info{};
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
  SystemProxy result;
  if (answered && info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    result.proxy = narrow(info.lpszProxy);
    result.bypass = narrow(info.lpszProxyBypass);
  }
  if (info.lpszProxy) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  api.closeHandle(session);
  if (!answered) return std::nullopt;
  return result;
}

// ---- the lookup process ------------------------------------------------------
//
// The lookups run in a short-lived copy of the running program, started with
// kLookupSwitch, never in the widget's own process: WinHTTP pulls in COM and
// the network detection helpers, which stay loaded for good once loaded
// (under Wine 2 MB of the resting widget's memory), and an automatic
// configuration script is code from the network, best run apart from the
// program. The copy writes what it found as lines of tab-separated ASCII on
// its standard output and ends; the caller ends it at its deadline.

constexpr std::wstring_view kLookupSwitch = L"--system-proxy-lookup";
// More than any real setting; the pipe holds it all, so the copy never waits
// for the caller to read.
constexpr std::size_t kMaxText = 8 * 1024;
constexpr DWORD kPipeBytes = 64 * 1024;

// Tabs and line ends would break the lines; a setting never holds them.
std::string lineSafe(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

void writeOut(const std::string& line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

// Writes "fixed <proxy> <bypass> <automatic configured 0|1>" at once, so the
// caller has the fixed settings should it stop the copy at its deadline, then,
// when the automatic configuration answered, "automatic <proxy> <bypass>".
void writeLookup(const WinHttp& api, const std::wstring& url, int timeoutMs) {
  const auto config = readUserConfig(api);
  if (!config) return;
  const bool wantsAutomatic = config->autoDetect || !config->autoConfigUrl.empty();
  writeOut("fixed\t" + lineSafe(config->proxy) + "\t" + lineSafe(config->bypass) +
           (wantsAutomatic ? "\t1\n" : "\t0\n"));
  if (wantsAutomatic && timeoutMs > 0) {
    if (auto answer = automaticProxy(api, url, *config, timeoutMs))
      writeOut("automatic\t" + lineSafe(answer->proxy) + "\t" + lineSafe(answer->bypass) + "\n");
  }
}

std::wstring decimal(int value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
    value /= 10;
  } while (value > 0);
  return digits;
}

// The command line after the program's own name, as Windows splits it off.
std::wstring_view argumentsOf(std::wstring_view line) {
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring_view::npos ? line.size() : at + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
  }
  line.remove_prefix(at);
  while (!line.empty() && (line[0] == L' ' || line[0] == L'\t')) line.remove_prefix(1);
  return line;
}

struct LookupAnswer {
  bool configured = false;
  bool wantsAutomatic = false;
  SystemProxy fixed;
  std::optional<SystemProxy> automatic;
};

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

// Reads what the copy wrote; a line cut off by its end (it was stopped at
// the deadline) or of another shape counts as not written.
LookupAnswer parseLookupLines(std::string_view text) {
  LookupAnswer answer;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    const auto fields = splitFields(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (fields.size() == 4 && fields[0] == "fixed" && (fields[3] == "0" || fields[3] == "1")) {
      answer.configured = true;
      answer.fixed.proxy = fields[1];
      answer.fixed.bypass = fields[2];
      answer.wantsAutomatic = fields[3] == "1";
    } else if (fields.size() == 3 && fields[0] == "automatic" && answer.configured) {
      answer.automatic =
          SystemProxy{SystemProxy::Form::Windows, std::string(fields[1]), std::string(fields[2])};
    }
  }
  return answer;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Starts the copy for `url` and collects what it wrote by `deadline`; with
// `automatic` false it reads the fixed settings only. Empty when it could
// not be started.
std::string runLookupProcess(std::string_view url, bool automatic, Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return {};
  // The address goes on a command line: only what a URL of ours is made of.
  for (char c : url)
    if (c <= 0x20 || c >= 0x7F || c == '"') return {};
  const int timeoutMs = automatic ? static_cast<int>(std::min<long long>(left.count(), 600000)) : 0;

  wchar_t exe[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  std::wstring command = L"\"" + std::wstring(exe, length) + L"\" " + std::wstring(kLookupSwitch) +
                         L" " + decimal(timeoutMs) + L" " + widen(url);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, kPipeBytes)) return {};
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

  // The copy inherits the pipe's end and nothing else of the program's.
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = writeEnd.get();
  SIZE_T listBytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  std::vector<unsigned char> listMemory(listBytes);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  HANDLE inherited = writeEnd.get();
  const bool listed = listBytes > 0 && InitializeProcThreadAttributeList(list, 1, 0, &listBytes) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                &inherited, sizeof inherited, nullptr, nullptr);
  if (listed) startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                     nullptr, &startup.StartupInfo, &process);
  if (listed) DeleteProcThreadAttributeList(list);
  writeEnd.reset();
  if (!started) return {};
  Handle processHandle(process.hProcess), thread(process.hThread);

  left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  if (WaitForSingleObject(processHandle.get(), wait) != WAIT_OBJECT_0) {
    TerminateProcess(processHandle.get(), 1);
    WaitForSingleObject(processHandle.get(), 2000);
  }
  // The copy has ended, so reading meets the pipe's end after what it wrote.
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (text.size() < kPipeBytes &&
         ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  return text;
}

// The current user's Internet settings, asked anew by a lookup copy for each
// request of a refresh.
class LookupProcessSettings final : public ProxySettings {
 public:
  SystemProxy proxyFor(std::string_view url, Deadline deadline) override {
    try {
      const bool automatic = !automaticFailed_;
      const LookupAnswer answer = parseLookupLines(runLookupProcess(url, automatic, deadline));
      if (!answer.configured) return {};
      if (answer.automatic) return *answer.automatic;
      // Without an answer from the automatic configuration, the fixed
      // settings hold, as for the system's own programs; with none, directly.
      if (automatic && answer.wantsAutomatic) automaticFailed_ = true;
      return answer.fixed;
    } catch (...) {
      return {};
    }
  }

 private:
  // A refresh waits for a failing automatic configuration once, not per request.
  bool automaticFailed_ = false;
};

}  // namespace

std::shared_ptr<ProxySettings> systemProxySettings() {
  return std::make_shared<LookupProcessSettings>();
}

}  // namespace tw::platform

namespace tw::platform::win32 {

bool serveProxyLookup() {
  const std::wstring_view arguments = argumentsOf(GetCommandLineW());
  if (arguments.substr(0, kLookupSwitch.size()) != kLookupSwitch) return false;
  std::wstring_view rest = arguments.substr(kLookupSwitch.size());
  // "<milliseconds> <url>"
  while (!rest.empty() && rest[0] == L' ') rest.remove_prefix(1);
  long long timeoutMs = 0;
  while (!rest.empty() && rest[0] >= L'0' && rest[0] <= L'9' && timeoutMs < 600000) {
    timeoutMs = timeoutMs * 10 + (rest[0] - L'0');
    rest.remove_prefix(1);
  }
  while (!rest.empty() && rest[0] == L' ') rest.remove_prefix(1);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  try {
    WinHttp api;
    writeLookup(api, std::wstring(rest), static_cast<int>(std::min(timeoutMs, 600000LL)));
  } catch (...) {
    // Whatever was written stands; the caller reads nothing more.
  }
  return true;
}

}  // namespace tw::platform::win32
