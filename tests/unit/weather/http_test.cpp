#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "tests/support/Deadlines.h"
#include "tests/unit/weather/LoopbackServer.h"
#include "weather/HttpGet.h"
#include "weather/HttpResponse.h"

namespace tw::weather {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1024 * 1024;

// The outcome of a call: the body, or the error's text.
struct Outcome {
  std::optional<std::string> body;
  std::string error;
};

template <typename F>
Outcome outcomeOf(F&& call) {
  try {
    return {call(), {}};
  } catch (const core::Error& e) {
    return {std::nullopt, e.what()};
  }
}

// ---- The request --------------------------------------------------------------------------

TEST(HttpUrl, TakesHostPortAndPathApart) {
  struct Case {
    const char* url;
    const char* host;
    std::uint16_t port;
    const char* path;
  };
  const Case cases[] = {
      {"http://m.weather.example/data/101010100.html", "m.weather.example", 80,
       "/data/101010100.html"},
      {"http://127.0.0.1:8765/data/1.html", "127.0.0.1", 8765, "/data/1.html"},
      {"http://where.example", "where.example", 80, "/"},
      {"http://where.example:8080", "where.example", 8080, "/"},
      {"HTTP://Where.Example/", "Where.Example", 80, "/"},
      {"http://h:80/a?b=c", "h", 80, "/a?b=c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpUrl url = parseHttpUrl(c.url);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
  }
}

TEST(HttpUrl, RefusesWhatCouldChangeTheRequest) {
  const char* cases[] = {
      "",
      "https://h/",
      "ftp://h/",
      "http://",
      "http:///path",
      "http://h:/",
      "http://h:0/",
      "http://h:65536/",
      "http://h:80a/",
      "http://user@h/",
      "http://h h/",
      "http://h/data/1 HTTP/1.0\r\nX-Injected: 1\r\n\r\n.html",
      "http://h/data/1\n.html",
      "http://h/data/a b.html",
      "http://h/data/\t.html",
      "http://h/data/\x7f.html",
      "http://h\r\nX: y/",
  };
  for (const char* url : cases) {
    SCOPED_TRACE(url);
    EXPECT_THROW(parseHttpUrl(url), core::Error);
  }
}

TEST(HttpRequest, IsTheRequestLineAndFourHeadersInOrder) {
  EXPECT_EQ(httpRequest(parseHttpUrl("http://m.weather.example/data/101010100.html")),
            "GET /data/101010100.html HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: m.weather.example\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n");
  // The port goes into Host only when it is not 80.
  EXPECT_EQ(httpRequest(parseHttpUrl("http://where.example:80")),
            "GET / HTTP/1.1\r\nContent-Type: text/html\r\nHost: where.example\r\n"
            "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
  EXPECT_NE(httpRequest(parseHttpUrl("http://where.example:8766"))
                .find("\r\nHost: where.example:8766\r\n"),
            std::string::npos);
}

// ---- The response, from memory in every split ------------------------------------------------

struct ResponseCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> body;  // nothing: the request fails
};

std::vector<ResponseCase> responseCases() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  return {
      {"content length", ok + "Content-Length: 5\r\n\r\nhello and more", "hello"},
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", "abc"},
      {"header names in any case", ok + "content-LENGTH:   3  \r\n\r\nabcdef", "abc"},
      {"equal duplicate lengths", ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab", "ab"},
      {"chunked",
       ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6 anything\r\n world\r\n0\r\n\r\n",
       "hello world"},
      {"chunk sizes in either case",
       ok + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n",
       "0123456789abcdefghijk"},
      {"chunk extension", ok + "Transfer-Encoding: chunked\r\n\r\n3;name=value\r\nabc\r\n0\r\n\r\n",
       "abc"},
      {"chunked among other codings",
       ok + "Transfer-Encoding: gzip, Chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "hi"},
      {"chunked with trailers",
       ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nX-Trailer: 1\r\n\r\n", "hi"},
      {"chunked, close right after the last chunk",
       ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n", "hi"},
      {"only the last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", ""},
      {"positive length wins over chunked",
       ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", "abc"},
      {"chunked wins over length 0",
       ok + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", "x"},
      {"read to close", ok + "Content-Type: text/html\r\n\r\neverything\r\nup to the close",
       "everything\r\nup to the close"},
      {"read to close, nothing", ok + "\r\n", ""},
      {"length 0", ok + "Content-Length: 0\r\n\r\nignored", ""},
      {"204 is always empty", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", ""},
      {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok", "ok"},
      {"two 100s then 200",
       "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok + "\r\nrest",
       "rest"},
      {"201", "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx", "x"},
      {"299", "HTTP/1.0 299 Whatever\r\nContent-Length: 1\r\n\r\nx", "x"},
      {"blanks around the status", "HTTP/1.1   200   OK\r\nContent-Length: 1\r\n\r\nx", "x"},
      {"status without reason", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", "x"},
      {"lines without colon are ignored",
       ok + "garbage line\r\n folded: continuation\r\nContent-Length: 1\r\n\r\nx", "x"},
      // Failures.
      {"302 with Location",
       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\nContent-Length: 0\r\n\r\n",
       std::nullopt},
      {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", std::nullopt},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", std::nullopt},
      {"401", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n", std::nullopt},
      {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", std::nullopt},
      {"500", "HTTP/1.1 500 Internal Server Error\r\n\r\n", std::nullopt},
      {"101 is no 100", "HTTP/1.1 101 Switching Protocols\r\n\r\n" + ok + "\r\nx", std::nullopt},
      {"199", "HTTP/1.1 199 Odd\r\n\r\n", std::nullopt},
      {"300", "HTTP/1.1 300 Multiple Choices\r\n\r\n", std::nullopt},
      {"100 and then nothing", "HTTP/1.1 100 Continue\r\n\r\n", std::nullopt},
      {"nothing at all", "", std::nullopt},
      {"garbage status line", "garbage\r\n\r\n", std::nullopt},
      {"binary garbage", std::string("\x00\xff\x13\n\n", 5), std::nullopt},
      {"status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", std::nullopt},
      {"status as second word missing", "HTTP/1.1\r\n\r\n", std::nullopt},
      {"status not numeric", "HTTP/1.1 OK 200\r\n\r\n", std::nullopt},
      {"status signed", "HTTP/1.1 +20 OK\r\n\r\n", std::nullopt},
      {"cut inside the headers", ok + "Content-Length: 5\r\n", std::nullopt},
      {"cut inside the status line", "HTTP/1.1 200", std::nullopt},
      {"body cut short", ok + "Content-Length: 10\r\n\r\nhello", std::nullopt},
      {"invalid length", ok + "Content-Length: abc\r\n\r\nabc", std::nullopt},
      {"negative length", ok + "Content-Length: -1\r\n\r\nabc", std::nullopt},
      {"empty length", ok + "Content-Length:\r\n\r\nabc", std::nullopt},
      {"conflicting lengths", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
       std::nullopt},
      {"length beyond the body cap", ok + "Content-Length: 1048577\r\n\r\nabc", std::nullopt},
      {"length beyond any number", ok + "Content-Length: 99999999999999999999999999\r\n\r\nabc",
       std::nullopt},
      {"chunked without the last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
       std::nullopt},
      {"chunked cut inside a chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel",
       std::nullopt},
      {"chunked cut after the data", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello",
       std::nullopt},
      {"chunk size not hex", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
       std::nullopt},
      {"chunk size empty", ok + "Transfer-Encoding: chunked\r\n\r\n\r\nhello\r\n0\r\n\r\n",
       std::nullopt},
      {"chunk size signed", ok + "Transfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n",
       std::nullopt},
      {"chunk size behind a blank",
       ok + "Transfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n", std::nullopt},
      {"chunk size overflowing",
       ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFFFF\r\nhello\r\n0\r\n\r\n",
       std::nullopt},
      {"chunk longer than its size",
       ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloX\r\n0\r\n\r\n", std::nullopt},
  };
}

TEST(HttpResponse, StatusAndFramingTable) {
  for (const ResponseCase& c : responseCases()) {
    for (std::size_t piece : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Outcome got = outcomeOf([&] { return parseHttpResponse(c.bytes, {}, piece); });
      EXPECT_EQ(got.body, c.body) << got.error;
      if (!c.body) {
        EXPECT_FALSE(got.error.empty());
      }
    }
  }
}

TEST(HttpResponse, FailureTextsNameTheCause) {
  EXPECT_EQ(outcomeOf([] { return parseHttpResponse("HTTP/1.1 404 Not Found\r\n\r\n"); }).error,
            "The server answered with status 404");
  EXPECT_EQ(outcomeOf([] {
              return parseHttpResponse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na");
            }).error,
            "The connection closed before the whole response body arrived");
  EXPECT_EQ(outcomeOf([] { return parseHttpResponse("<html>\r\n\r\n"); }).error,
            "The server's answer is not an HTTP response");
}

TEST(HttpResponse, BodyCapHoldsForEveryFraming) {
  const std::string fill(kMiB, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    bool fits;
  };
  auto chunked = [&](std::size_t size) {
    // Two chunks, so the cap is checked across chunks.
    std::size_t half = size / 2;
    auto hex = [](std::size_t n) {
      char text[32];
      std::snprintf(text, sizeof text, "%zx", n);
      return std::string(text);
    };
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(half) + "\r\n" +
           std::string(half, 'x') + "\r\n" + hex(size - half) + "\r\n" +
           std::string(size - half, 'x') + "\r\n0\r\n\r\n";
  };
  const Case cases[] = {
      {"length, exactly the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + fill,
       true},
      {"read to close, exactly the cap", "HTTP/1.1 200 OK\r\n\r\n" + fill, true},
      {"read to close, one more", "HTTP/1.1 200 OK\r\n\r\n" + fill + "x", false},
      {"chunked, exactly the cap", chunked(kMiB), true},
      {"chunked, one more", chunked(kMiB + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = outcomeOf([&] { return parseHttpResponse(c.bytes); });
    EXPECT_EQ(got.body.has_value(), c.fits) << got.error;
    if (got.body) {
      EXPECT_EQ(got.body->size(), kMiB);
    }
  }
}

TEST(HttpResponse, HeaderCapHoldsAcrossInterimResponses) {
  std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
  while (manyHeaders.size() < 70 * 1024)
    manyHeaders += "X-Filler: 0123456789012345678901234567890123456789\r\n";
  EXPECT_THROW(parseHttpResponse(manyHeaders + "\r\nbody"), core::Error);

  std::string longLine =
      "HTTP/1.1 200 OK\r\nX-Long: " + std::string(70 * 1024, 'a') + "\r\n\r\nbody";
  EXPECT_THROW(parseHttpResponse(longLine), core::Error);

  std::string endless100;
  while (endless100.size() < 70 * 1024) endless100 += "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_THROW(parseHttpResponse(endless100 + "HTTP/1.1 200 OK\r\n\r\nbody"), core::Error);

  HttpLimits small;
  small.headLimit = 40;
  EXPECT_EQ(parseHttpResponse("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", small), "x");
  EXPECT_THROW(parseHttpResponse("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nX: y\r\n\r\nx", small),
               core::Error);
}

// ---- Over a real connection ----------------------------------------------------------------

// Requests that must fail by the time-out get a short one; every other
// request gets limits a busy machine never reaches on loopback.
HttpOptions quick() {
  HttpOptions options;
  options.connectTimeout = 2000ms;
  options.receiveTimeout = 400ms;
  return options;
}
HttpOptions patient() {
  HttpOptions options;
  options.connectTimeout = test::kPatience;
  options.receiveTimeout = test::kPatience;
  return options;
}

TEST(HttpGet, SendsExactlyTheRequestBytes) {
  test::LoopbackServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"}});
  EXPECT_EQ(HttpGet("http://" + server.host() + "/data/101010100.html", patient()), "{}");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "GET /data/101010100.html HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: " +
                server.host() +
                "\r\n"
                "Accept: text/html, */*\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                "\r\n");
}

TEST(HttpGet, LoopbackServerTable) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    std::optional<std::string> body;
  };
  std::string bigFiller(64 * 1024, 'z');
  const Case cases[] = {
      {"content length", {ok + "Content-Length: 5\r\n\r\nhello"}, "hello"},
      {"chunked",
       {ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
       "abcde"},
      {"read to close", {ok + "\r\nall of it"}, "all of it"},
      {"100 then 200",
       {"HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok"},
       "ok"},
      {"204", {"HTTP/1.1 204 No Content\r\n\r\n"}, ""},
      {"302 not followed",
       {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"},
       std::nullopt},
      {"404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot"}, std::nullopt},
      {"garbage status line", {"SSH-2.0-OpenSSH_9.2\r\n\r\n"}, std::nullopt},
      {"close mid-body", {ok + "Content-Length: 100\r\n\r\nonly a part"}, std::nullopt},
      {"close mid-chunk", {ok + "Transfer-Encoding: chunked\r\n\r\n10\r\nonly"}, std::nullopt},
      {"slow drip past the time-out",
       test::ScriptedReply(ok + "Content-Length: 60\r\n\r\n" + std::string(60, 'd'))
           .dripping(1, 20ms),
       std::nullopt},
      {"silent after the headers",
       test::ScriptedReply(ok + "Content-Length: 5\r\n\r\nhe").thenSilent(), std::nullopt},
      {"silent before answering", test::ScriptedReply().thenSilent(), std::nullopt},
      {"endless body", test::ScriptedReply(ok + "\r\n").thenForever(bigFiller), std::nullopt},
      {"endless headers", test::ScriptedReply(ok).thenForever("X-More: yes\r\n"), std::nullopt},
      {"a drip that fits the time-out",
       test::ScriptedReply(ok + "Content-Length: 3\r\n\r\nabc").dripping(8, 5ms), "abc"},
      {"answer before the request is read",
       test::ScriptedReply(ok + "Content-Length: 2\r\n\r\nok").withoutRequest(), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LoopbackServer server({c.reply});
    Outcome got = outcomeOf(
        [&] { return HttpGet("http://" + server.host() + "/", c.body ? patient() : quick()); });
    EXPECT_EQ(got.body, c.body) << got.error;
    EXPECT_EQ(server.requests().size(),
              c.reply.readRequest ? 1u : 0u);  // one connection, nothing followed
  }
}

TEST(HttpGet, FailsWhenNobodyListens) {
  std::uint16_t port;
  {
    platform::TcpListener gone;
    port = gone.port();
  }
  EXPECT_THROW(HttpGet("http://127.0.0.1:" + std::to_string(port) + "/", quick()), core::Error);
  EXPECT_THROW(HttpGet("http://no-such-host.invalid/", quick()), core::Error);
}

}  // namespace
}  // namespace tw::weather
