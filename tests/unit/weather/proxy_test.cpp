#include "weather/Proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/Error.h"
#include "platform/Environment.h"
#include "platform/ProxySettings.h"
#include "platform/headless/EnvironmentProxySettings.h"
#include "tests/support/Deadlines.h"
#include "tests/unit/weather/LoopbackServer.h"
#include "weather/HttpGet.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace tw::weather {
namespace {

using namespace std::chrono_literals;
using Form = platform::SystemProxy::Form;

std::string shown(const std::optional<ProxyServer>& server) {
  return server ? server->host + ":" + std::to_string(server->port) : "directly";
}

// ---- Reading the settings -------------------------------------------------------------

TEST(ProxySettingsText, ServerForms) {
  struct Case {
    const char* text;
    const char* expected;  // "host:port", or "directly" when unusable
  };
  const Case cases[] = {
      {"proxy.corp:3128", "proxy.corp:3128"},
      {"proxy.corp", "proxy.corp:80"},
      {"http://proxy.corp:8080/", "proxy.corp:8080"},
      {"HTTP://Proxy.Corp:1", "Proxy.Corp:1"},
      {"10.0.0.1:3128", "10.0.0.1:3128"},
      {"https://proxy.corp:443", "directly"},
      {"socks5://proxy.corp:1080", "directly"},
      {"proxy.corp:0", "directly"},
      {"proxy.corp:65536", "directly"},
      {"proxy.corp:", "directly"},
      {"proxy.corp:80x", "directly"},
      {":3128", "directly"},
      {"", "directly"},
      {"pro xy:1", "directly"},
      {"[::1]:3128", "directly"},
      {"http://proxy.corp:3128/path", "directly"},
      {"proxy\r\nX-Injected: 1:80", "directly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(parseProxyServer(c.text)), c.expected);
  }
}

TEST(ProxySettingsText, WindowsProxyListForHttp) {
  struct Case {
    const char* list;
    const char* expected;
  };
  const Case cases[] = {
      // One proxy for every scheme, as the settings dialog writes it.
      {"proxy.corp:8080", "proxy.corp:8080"},
      // Per scheme: the http entry, wherever it stands.
      {"http=hp.corp:80;https=sp.corp:443;ftp=fp.corp:21", "hp.corp:80"},
      {"https=sp.corp:443;http=hp.corp:81", "hp.corp:81"},
      {"HTTP=hp.corp:82", "hp.corp:82"},
      {"http=http://hp.corp:83", "hp.corp:83"},
      // A per-scheme list without http sends http requests directly...
      {"https=sp.corp:443;ftp=fp.corp:21", "directly"},
      {"socks=socks.corp:1080", "directly"},
      // ...unless it also names one for every scheme.
      {"https=sp.corp:443;all.corp:3128", "all.corp:3128"},
      {"http=hp.corp:1 fallback.corp:2", "hp.corp:1"},
      {"first.corp:1;second.corp:2", "first.corp:1"},
      // Broken entries are skipped; nothing usable means directly.
      {"http=hp.corp:0;all.corp:3", "all.corp:3"},
      {"http=;all.corp:4", "all.corp:4"},
      {"=x.corp:1", "directly"},
      {"; ;\t;", "directly"},
      {"", "directly"},
      {"http=https://hp.corp:443", "directly"},
      {"???:80", "directly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(shown(windowsHttpProxy(c.list)), c.expected);
  }
}

TEST(ProxySettingsText, WindowsBypassList) {
  struct Case {
    const char* list;
    const char* host;
    std::uint16_t port;
    bool bypassed;
  };
  const Case cases[] = {
      // <local>: names without a dot, never addresses or dotted names.
      {"<local>", "intranet", 80, true},
      {"<LOCAL>", "intranet", 80, true},
      {"<local>", "intranet.corp", 80, false},
      {"<local>", "127.0.0.1", 80, false},
      // Host names: the whole name, case ignored.
      {"weather.example", "weather.example", 80, true},
      {"weather.example", "WEATHER.Example", 80, true},
      {"weather.example", "www.weather.example", 80, false},
      {"weather.example", "weather.example.evil", 80, false},
      // Wildcards.
      {"*.corp.example", "www.corp.example", 80, true},
      {"*.corp.example", "a.b.corp.example", 80, true},
      {"*.corp.example", "corp.example", 80, false},
      {"10.*", "10.1.2.3", 80, true},
      {"10.*", "110.1.2.3", 80, false},
      {"192.168.*.*", "192.168.0.5", 80, true},
      {"192.168.*.*", "192.169.0.5", 80, false},
      {"*example*", "myexample.org", 80, true},
      {"*", "anything.example", 80, true},
      {"w*r*.example", "weather.example", 80, true},
      {"w*r*.example", "wind.example", 80, false},
      // Scheme and port.
      {"http://weather.example", "weather.example", 80, true},
      {"https://weather.example", "weather.example", 80, false},
      {"weather.example:8765", "weather.example", 8765, true},
      {"weather.example:8765", "weather.example", 80, false},
      {"weather.example:99999", "weather.example", 80, false},
      // Lists: ";", "," and blanks apart; any entry may match.
      {"a.example; b.example ,c.example", "c.example", 80, true},
      {"<local>;*.corp.example;10.*", "10.0.0.7", 8765, true},
      {"<local>;*.corp.example;10.*", "weather.example", 8765, false},
      // Markers we do not know name no host.
      {"<-loopback>", "localhost", 80, false},
      {"", "weather.example", 80, false},
      {";;", "weather.example", 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(windowsBypasses(c.list, c.host, c.port), c.bypassed);
  }
}

TEST(ProxySettingsText, EnvironmentProxy) {
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"http://proxy.corp:3128/", "proxy.corp:3128"},
      {"http://proxy.corp:3128", "proxy.corp:3128"},
      {"proxy.corp:3128", "proxy.corp:3128"},
      {"proxy.corp", "proxy.corp:80"},
      {"  http://proxy.corp:3128  ", "proxy.corp:3128"},
      // Credentials are not kept: the proxy then answers 407, a failure.
      {"http://user:secret@proxy.corp:3128/", "proxy.corp:3128"},
      {"user@proxy.corp:3128", "proxy.corp:3128"},
      {"https://proxy.corp:3128", "directly"},
      {"socks5h://proxy.corp:1080", "directly"},
      {"http://proxy.corp:3128/path", "directly"},
      {"http://", "directly"},
      {"", "directly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(shown(environmentHttpProxy(c.value)), c.expected);
  }
}

TEST(ProxySettingsText, NoProxyList) {
  struct Case {
    const char* list;
    const char* host;
    std::uint16_t port;
    bool bypassed;
  };
  const Case cases[] = {
      {"*", "weather.example", 80, true},
      // A domain takes itself and the names below it, on a dot.
      {"corp.example", "corp.example", 80, true},
      {"corp.example", "www.corp.example", 80, true},
      {"corp.example", "xcorp.example", 80, false},
      {".corp.example", "www.corp.example", 80, true},
      {".corp.example", "corp.example", 80, true},
      {"*.corp.example", "www.corp.example", 80, true},
      {"CORP.example", "www.corp.EXAMPLE", 80, true},
      // Addresses: whole, or a network; never a tail of another address.
      {"127.0.0.1", "127.0.0.1", 8765, true},
      {"0.0.1", "127.0.0.1", 80, false},
      {"10.0.0.0/8", "10.1.2.3", 80, true},
      {"10.0.0.0/8", "11.0.0.1", 80, false},
      {"10.0.0.0/8", "ten.example", 80, false},
      {"0.0.0.0/0", "192.0.2.1", 80, true},
      {"10.0.0.0/33", "10.0.0.1", 80, false},
      {"10.0.0.0/", "10.0.0.1", 80, false},
      // Ports.
      {"weather.example:8765", "weather.example", 8765, true},
      {"weather.example:8765", "weather.example", 80, false},
      // Lists.
      {"localhost, 127.0.0.1,.corp.example", "www.corp.example", 80, true},
      {"localhost,127.0.0.1", "weather.example", 80, false},
      {"", "weather.example", 80, false},
      {" , ,", "weather.example", 80, false},
      {".", "weather.example", 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(noProxyMatches(c.list, c.host, c.port), c.bypassed);
  }
}

TEST(ProxySettingsText, ChoosesForTheRequestsHost) {
  struct Case {
    Form form;
    const char* proxy;
    const char* bypass;
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {Form::Windows, "", "", "http://weather.example/", "directly"},
      {Form::Windows, "proxy.corp:8080", "", "http://weather.example/", "proxy.corp:8080"},
      {Form::Windows, "proxy.corp:8080", "<local>;*.example", "http://weather.example/",
       "directly"},
      {Form::Windows, "proxy.corp:8080", "<local>", "http://weather.example:8765/a",
       "proxy.corp:8080"},
      {Form::Windows, "https=sp.corp:443", "", "http://weather.example/", "directly"},
      {Form::Environment, "http://proxy.corp:3128/", "", "http://weather.example/",
       "proxy.corp:3128"},
      {Form::Environment, "http://proxy.corp:3128/", "example", "http://weather.example/",
       "directly"},
      {Form::Environment, "", "", "http://weather.example/", "directly"},
      // Each form reads its own texts: a Windows list is no http_proxy value.
      {Form::Environment, "http=hp.corp:80;https=sp.corp:443", "", "http://weather.example/",
       "directly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.proxy) + " / " + c.bypass + " / " + c.url);
    platform::SystemProxy system{c.form, c.proxy, c.bypass};
    EXPECT_EQ(shown(chooseProxy(system, parseHttpUrl(c.url))), c.expected);
  }
}

// ---- The environment's settings -------------------------------------------------------

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value);
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

// Sets the four variables for one test and puts back what was there.
class ProxyEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      saved_[i] = platform::environmentVariable(kNames[i]);
      setVariable(kNames[i], nullptr);
    }
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) setVariable(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  platform::SystemProxy read() {
    return platform::headless::EnvironmentProxySettings().proxyFor("http://weather.example/",
                                                                   platform::Clock::now());
  }
  std::optional<std::string> saved_[4];
};

TEST_F(ProxyEnvironment, LowerCaseFirstThenUpperCase) {
  struct Case {
    const char* lower;
    const char* upper;
    const char* noLower;
    const char* noUpper;
    const char* proxy;
    const char* bypass;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "", ""},
      {"http://low:1", nullptr, "a.example", nullptr, "http://low:1", "a.example"},
      {nullptr, "http://up:2", nullptr, "b.example", "http://up:2", "b.example"},
      {"http://low:1", "http://up:2", "a.example", "b.example", "http://low:1", "a.example"},
      // An empty lower-case value is set: it turns the proxy off.
      {"", "http://up:2", nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower ? c.lower : "-") + " " + (c.upper ? c.upper : "-"));
#ifdef _WIN32
    // Windows' variable names ignore case: both spellings are one variable.
    if (c.upper || c.noUpper) continue;
#else
    setVariable("HTTP_PROXY", c.upper);
    setVariable("NO_PROXY", c.noUpper);
#endif
    setVariable("http_proxy", c.lower);
    setVariable("no_proxy", c.noLower);
    platform::SystemProxy got = read();
    EXPECT_EQ(got.form, Form::Environment);
    EXPECT_EQ(got.proxy, c.proxy);
    EXPECT_EQ(got.bypass, c.bypass);
  }
}

// ---- Requests through a proxy ---------------------------------------------------------

// Settings that always say the same, and count how often they were asked.
class FixedProxySettings final : public platform::ProxySettings {
 public:
  explicit FixedProxySettings(platform::SystemProxy answer) : answer_(std::move(answer)) {}
  platform::SystemProxy proxyFor(std::string_view, platform::Deadline) override {
    ++asked;
    return answer_;
  }
  int asked = 0;

 private:
  platform::SystemProxy answer_;
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";

// Requests that go through get limits a busy machine never reaches on
// loopback; the proxy faults' table shortens the receive limit.
HttpOptions throughProxy(const std::string& proxy, const std::string& bypass = {}) {
  HttpOptions options;
  options.connectTimeout = test::kPatience;
  options.receiveTimeout = test::kPatience;
  options.proxy =
      std::make_shared<FixedProxySettings>(platform::SystemProxy{Form::Windows, proxy, bypass});
  return options;
}

// "127.0.0.1:port" where nobody listens: the port was free a moment ago.
std::string deadHost() {
  platform::TcpListener gone;
  return "127.0.0.1:" + std::to_string(gone.port());
}

TEST(HttpGetThroughProxy, RequestLineTakesTheAbsoluteFormAndNothingElseChanges) {
  struct Case {
    const char* url;
    const char* requestLine;
    const char* host;
  };
  // The servers' names need not resolve here: only the proxy is connected to.
  const Case cases[] = {
      {"http://weather.example/data/101010100.html",
       "GET http://weather.example/data/101010100.html HTTP/1.1", "weather.example"},
      {"http://weather.example:8765/data/101010100.html",
       "GET http://weather.example:8765/data/101010100.html HTTP/1.1", "weather.example:8765"},
      {"http://where.example:8766", "GET http://where.example:8766/ HTTP/1.1",
       "where.example:8766"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    test::LoopbackServer proxy({test::ScriptedReply(kOk)});
    EXPECT_EQ(HttpGet(c.url, throughProxy(proxy.host())), "{}");
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::string(c.requestLine) +
                               "\r\n"
                               "Content-Type: text/html\r\n"
                               "Host: " +
                               c.host +
                               "\r\n"
                               "Accept: text/html, */*\r\n"
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                               "\r\n");
    // Without a proxy the same URL gives today's request, byte for byte.
    EXPECT_EQ(
        requests[0].substr(requests[0].find("\r\n")),
        httpRequest(parseHttpUrl(c.url)).substr(httpRequest(parseHttpUrl(c.url)).find("\r\n")));
  }
}

TEST(HttpGetThroughProxy, BypassedAndDirectRequestsAreTodaysBytes) {
  struct Case {
    const char* name;
    std::string proxy;
    std::string bypass;
  };
  // The proxy is a dead port: a request sent there would fail.
  const std::string dead = deadHost();
  const Case cases[] = {
      {"no proxy set", "", ""},
      {"host in the bypass list", dead, "<local>;127.0.0.1"},
      {"wildcard in the bypass list", dead, "*.example;127.*"},
      {"only an https proxy", "https=" + dead, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LoopbackServer server({test::ScriptedReply(kOk)});
    const std::string url = "http://" + server.host() + "/data/101010100.html";
    EXPECT_EQ(HttpGet(url, throughProxy(c.proxy, c.bypass)), "{}");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], httpRequest(parseHttpUrl(url)));
  }
}

// A proxy that refuses, hangs, drips or answers garbage fails the request
// within the same limits as a server would, and nothing is retried directly.
TEST(HttpGetThroughProxy, ProxyFaultsFailWithinTheLimits) {
  struct Case {
    const char* name;
    test::ScriptedReply reply;
  };
  const Case cases[] = {
      {"407 authentication required",
       {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
        "realm=\"corp\"\r\nContent-Length: 0\r\n\r\n"}},
      {"502 from the proxy", {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"}},
      {"garbage", {"\x16\x03\x01\x02\x00 not http at all\r\n\r\n"}},
      {"silent", test::ScriptedReply().thenSilent()},
      {"dripping past the time-out",
       test::ScriptedReply("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'd'))
           .dripping(1, 20ms)},
      {"closes at once", test::ScriptedReply().withoutRequest()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LoopbackServer server({test::ScriptedReply(kOk)});
    test::LoopbackServer proxy({c.reply});
    HttpOptions options = throughProxy(proxy.host());
    options.receiveTimeout = 400ms;
    const auto started = platform::Clock::now();
    EXPECT_THROW(HttpGet("http://" + server.host() + "/", options), core::Error);
    // The silent proxy stays silent for as long as it lives: only the limit ends the wait.
    EXPECT_LT(platform::Clock::now() - started, test::kWellUnderLongWait);
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST(HttpGetThroughProxy, RefusingProxyFailsAndSettingsAreAskedOncePerRequest) {
  test::LoopbackServer server({test::ScriptedReply(kOk)});
  HttpOptions options = throughProxy(deadHost());
  auto& settings = static_cast<FixedProxySettings&>(*options.proxy);
  EXPECT_THROW(HttpGet("http://" + server.host() + "/", options), core::Error);
  EXPECT_EQ(settings.asked, 1);
  EXPECT_TRUE(server.requests().empty());
}

#ifdef _WIN32
// ---- WinHTTP's view of the Internet settings ------------------------------------------

constexpr const wchar_t* kConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The binary value WinHTTP reads: version 0x46, a change counter, the flags
// (1 direct, 2 fixed proxy, 4 script, 8 detection), then the proxy, the bypass
// list and the script's address, each a length and ANSI text.
std::string connectionSettings(std::uint32_t flags, const std::string& proxy,
                               const std::string& bypass, const std::string& script) {
  std::string out;
  auto put = [&](std::size_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(0x46);
  put(1);
  put(flags);
  put(proxy.size());
  out += proxy;
  put(bypass.size());
  out += bypass;
  put(script.size());
  out += script;
  for (int i = 0; i < 8; ++i) put(0);
  return out;
}

// Writes the current user's connection settings for one test and puts back
// what was there (the test prefix is shared by every Windows test program).
class InternetSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    if (RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
      saved_.emplace(size, '\0');
      RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(saved_->data()), &size);
      saved_->resize(size);
    }
  }
  void TearDown() override {
    if (saved_) {
      write(*saved_);
    } else {
      RegDeleteValueW(key_, L"DefaultConnectionSettings");
    }
    RegCloseKey(key_);
  }
  void write(const std::string& value) {
    ASSERT_EQ(RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(value.data()),
                             static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
  std::optional<std::string> saved_;
};

TEST_F(InternetSettings, WinHttpReadsTheFixedSettingsAndTheScript) {
  const std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (host == \"intranet.example\") return \"DIRECT\";\n"
      "  return \"PROXY 10.1.2.3:3128\";\n"
      "}\n";
  test::LoopbackServer pac(
      {{"HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
        "Content-Length: " +
        std::to_string(script.size()) + "\r\n\r\n" + script},
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(script.size()) + "\r\n\r\n" +
        script}});
  const std::string scriptUrl = "http://" + pac.host() + "/proxy.pac";
  const std::string deadScript = "http://" + deadHost() + "/proxy.pac";
  struct Case {
    const char* name;
    std::string value;
    const char* url;
    const char* proxy;
    const char* bypass;
  };
  const Case cases[] = {
      {"fixed proxy", connectionSettings(3, "127.0.0.1:3128", "<local>;*.corp", ""),
       "http://weather.example/", "127.0.0.1:3128", "<local>;*.corp"},
      {"per-scheme list", connectionSettings(3, "http=a.corp:1;https=b.corp:2", "", ""),
       "http://weather.example/", "http=a.corp:1;https=b.corp:2", ""},
      {"proxy switched off", connectionSettings(1, "127.0.0.1:3128", "<local>", ""),
       "http://weather.example/", "", ""},
      {"script", connectionSettings(5, "", "", scriptUrl), "http://weather.example/",
       "10.1.2.3:3128", ""},
      {"script says direct", connectionSettings(5, "", "", scriptUrl), "http://intranet.example/",
       "", ""},
      {"script unreachable: the fixed proxy stands",
       connectionSettings(7, "127.0.0.1:3128", "", deadScript), "http://weather.example/",
       "127.0.0.1:3128", ""},
      {"script unreachable, nothing else: directly", connectionSettings(5, "", "", deadScript),
       "http://weather.example/", "", ""},
      {"garbled value", std::string("\x01\x02garbage", 9), "http://weather.example/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.value);
    auto got = platform::systemProxySettings()->proxyFor(c.url, platform::Clock::now() + 10s);
    EXPECT_EQ(got.form, Form::Windows);
    EXPECT_EQ(got.proxy, c.proxy);
    EXPECT_EQ(got.bypass, c.bypass);
  }
}

TEST_F(InternetSettings, TheLookupLeavesNoPartOfWinHttpInTheAskingProcess) {
  write(connectionSettings(3, "127.0.0.1:3128", "<local>", ""));
  auto got = platform::systemProxySettings()->proxyFor("http://weather.example/",
                                                       platform::Clock::now() + 10s);
  EXPECT_EQ(got.proxy, "127.0.0.1:3128");
  // What WinHTTP pulls in stays loaded for good once loaded: a copy of the
  // program does the lookup.
  EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"jsproxy.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"ole32.dll"), nullptr);
}

TEST_F(InternetSettings, SilentScriptServerMeansDirectlyByTheDeadline) {
  test::LoopbackServer pac({test::ScriptedReply().thenSilent()});
  write(connectionSettings(5, "", "", "http://" + pac.host() + "/proxy.pac"));
  auto settings = platform::systemProxySettings();
  const auto started = platform::Clock::now();
  auto got = settings->proxyFor("http://weather.example/", started + 1s);
  EXPECT_EQ(got.proxy, "");
  EXPECT_LT(platform::Clock::now() - started, test::kWellUnderLongWait);
  // The same refresh does not wait for the script again: a second wait
  // would last until this long deadline.
  const auto again = platform::Clock::now();
  settings->proxyFor("http://where.example/", again + test::kLongWait);
  EXPECT_LT(platform::Clock::now() - again, test::kWellUnderLongWait);
}
#endif

}  // namespace
}  // namespace tw::weather
