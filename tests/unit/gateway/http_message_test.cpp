// The request-head reader apart from any socket: where a head ends in the
// bytes received so far, and what it says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/HttpMessage.h"

namespace tw::gateway {
namespace {

// Checks, on plain strings, the steps a connection's bytes pass through. scanHead looks for the
// end of a head in what has arrived and says where the next request begins, parseRequestHead turns
// that head into a request or a refusal, and serializeResponse writes the answer. A refusal is the
// HTTP status to answer with, and 0 means there is none. Both readers take their limits as an
// argument, so the tests can use the defaults or very small ones.
TEST(GatewayRequest, HeadsParseWithinTheirLimits) {
  RequestLimits limits;
  struct Case {
    std::string name;
    std::string head;
    int status;  // 0: parsed
    // Compared for accepted heads alone. HTTP/1.1 stays open unless a whole Connection token is
    // "close", in any case; HTTP/1.0 closes unless told keep-alive.
    bool keepAlive = false;
  };
  // The three oversized heads each break one limit. This request line has 5 + 1100 + 9 = 1114
  // bytes.
  std::string longTarget = "GET /" + std::string(1100, 'a') + " HTTP/1.1";
  std::string manyHeaders = "GET / HTTP/1.1";
  // 65 short headers come to 589 bytes with the request line, far less than the long request line
  // above, so it is their number that is refused and not their size.
  for (int i = 0; i < 65; ++i) manyHeaders += "\r\nX-" + std::to_string(i) + ": 1";
  // A single header, so here the size of the head is what counts.
  std::string bigHeader = "GET / HTTP/1.1\r\nX-Big: " + std::string(8200, 'b');
  std::vector<Case> cases{
      {"widget", "GET /data/101010100.html HTTP/1.1\r\nContent-Type: text/html\r\nHost: h\r\n", 0,
       true},
      {"1.1 close", "GET / HTTP/1.1\r\nConnection: close", 0, false},
      {"1.1 close among other tokens", "GET / HTTP/1.1\r\nConnection: TE, Close", 0, false},
      {"1.1 a token that only contains close", "GET / HTTP/1.1\r\nConnection: closed", 0, true},
      {"1.0", "GET / HTTP/1.0", 0, false},
      {"1.0 keep-alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive", 0, true},
      {"bare LF", "GET / HTTP/1.1\nHost: h", 0, true},
      {"long request line", longTarget, 414},
      {"too many headers", manyHeaders, 431},
      {"head too large", bigHeader, 431},
      {"HTTP/2", "GET / HTTP/2.0", 505},
      {"no version", "GET /", 400},
      {"two blanks", "GET  / HTTP/1.1", 400},
      {"absolute target", "GET http://x/ HTTP/1.1", 400},
      {"control in target", "GET /a\x01 HTTP/1.1", 400},
      {"bad method", "G(T / HTTP/1.1", 400},
      {"header without colon", "GET / HTTP/1.1\r\nHost h", 400},
      {"folded header", "GET / HTTP/1.1\r\nX-A: 1\r\n  continued", 400},
      {"control in value", "GET / HTTP/1.1\r\nX-A: a\x01", 400},
      {"a body", "GET / HTTP/1.1\r\nContent-Length: 5", 501},
      {"chunked", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked", 501},
      {"empty body is fine", "GET / HTTP/1.1\r\nContent-Length: 0", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedHead parsed = parseRequestHead(c.head, limits);
    EXPECT_EQ(parsed.refusal, c.status);
    if (c.status == 0) {
      EXPECT_EQ(parsed.request.keepAlive, c.keepAlive);
    }
  }
  // A repeated header is joined with ", " in order of arrival, and its name matches whatever its
  // case.
  ParsedHead twice =
      parseRequestHead("GET / HTTP/1.1\r\nX-Forwarded-For: a\r\nx-forwarded-for: b", limits);
  ASSERT_TRUE(twice.accepted());
  EXPECT_EQ(twice.request.header("x-forwarded-for"), "a, b");
}

// The server scans a connection's bytes after every read, so the answer for
// a head must not depend on how the bytes were split, and a refusal must
// come as soon as no more bytes could save the head: a client sending an
// endless request line is refused at its limit, not at a time-out.
TEST(GatewayRequest, AHeadEndsOrIsRefusedTheSameWhereverTheReadsSplitIt) {
  // 16 bytes for the request line and 64 for the head. "GET /23456789abc" is exactly 16. A head
  // counts its line ends but not the closing blank line: 16 for "GET / HTTP/1.1\r\n" plus 45 + 3
  // for the header makes 64, and one more 'a' is refused.
  RequestLimits limits{16, 64, 8};
  using State = HeadScan::State;
  struct Case {
    std::string name;
    std::string bytes;
    State state;
    std::string head;  // Complete: the head the parser gets
    std::string rest;  // Complete: what stays for the next request
    int refusal = 0;   // Refused
  };
  std::vector<Case> cases{
      {"CRLF", "GET / HTTP/1.1\r\nA: 1\r\n\r\n", State::Complete, "GET / HTTP/1.1\r\nA: 1\r\n", "",
       0},
      {"bare LF", "GET / HTTP/1.1\nA: 1\n\n", State::Complete, "GET / HTTP/1.1\nA: 1\n", "", 0},
      {"pipelined", "GET / HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n", State::Complete,
       "GET / HTTP/1.1\r\n", "GET /b HTTP/1.1\r\n", 0},
      {"blank lines before the request line are skipped", "\r\n\r\nGET / HTTP/1.1\r\n\r\n",
       State::Complete, "GET / HTTP/1.1\r\n", "", 0},
      {"not yet ended", "GET / HTTP/1.1\r\nA: 1\r\n", State::Partial, "", "", 0},
      {"only blank lines", "\r\n\r\n\r\n", State::Partial, "", "", 0},
      {"request line at its limit", "GET /23456789abc", State::Partial, "", "", 0},
      {"request line one past, no end yet", "GET /23456789abcd", State::Refused, "", "", 414},
      {"request line one past, ended", "GET /23456789abcd\r\n\r\n", State::Refused, "", "", 414},
      {"head at its limit", "GET / HTTP/1.1\r\n" + std::string(45, 'a') + ":\r\n\r\n",
       State::Complete, "GET / HTTP/1.1\r\n" + std::string(45, 'a') + ":\r\n", "", 0},
      {"head one past", "GET / HTTP/1.1\r\n" + std::string(46, 'a') + ":\r\n\r\n", State::Refused,
       "", "", 431},
      {"headers without end", "GET / HTTP/1.1\r\n" + std::string(60, 'a'), State::Refused, "", "",
       431},
      {"endless blank lines", std::string(80, '\n'), State::Refused, "", "", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadScan whole = scanHead(c.bytes, limits);
    ASSERT_EQ(whole.state, c.state);
    if (c.state == State::Complete) {
      // `start` passes over leading blank lines, while `consumed` also takes in the blank line
      // that ends the head. For "\r\n\r\nGET / HTTP/1.1\r\n\r\n" they are 4 and 22, with a length
      // of 16.
      EXPECT_EQ(c.bytes.substr(whole.start, whole.length), c.head);
      EXPECT_EQ(c.bytes.substr(whole.consumed), c.rest);
    }
    EXPECT_EQ(whole.refusal, c.refusal);
    // Every shorter read: undecided, or already the same answer.
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      SCOPED_TRACE(n);
      HeadScan part = scanHead(std::string_view(c.bytes).substr(0, n), limits);
      // Partial is accepted for every shorter read, so this loop proves that answers agree, not
      // that they come early. The cases without an end, such as the 17-byte request line, prove
      // that.
      if (part.state == State::Partial) continue;
      EXPECT_EQ(part.state, whole.state);
      EXPECT_EQ(part.refusal, whole.refusal);
      // Bytes after the head must not change where it ends: the pipelined case is complete from 18
      // bytes on and stays at 18 as the second request arrives.
      EXPECT_EQ(part.consumed, whole.consumed);
    }
  }
}

TEST(GatewayResponse, CarriesItsLengthAndWhetherTheConnectionStays) {
  // Extra headers go between Content-Length and Connection, and the length 2 counts the body's
  // newline.
  HttpResponse r{503, "text/plain", "x\n", {{"Retry-After", "1"}}};
  EXPECT_EQ(serializeResponse(r, false),
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: "
            "2\r\nRetry-After: 1\r\nConnection: close\r\n\r\nx\n");
  EXPECT_NE(serializeResponse(r, true).find("Connection: keep-alive\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tw::gateway
