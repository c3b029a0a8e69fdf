#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::gateway {

// The gateway's side of HTTP/1.1 messages, apart from any socket: where a
// request head ends in the bytes received so far, what it says, and the bytes
// of an answer. The server feeds it; the request fuzzer drives it directly.

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;                                       // "HTTP/1.0" or "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::uint32_t peer = 0;  // IPv4 address of the connection's other end, host order
  bool keepAlive = false;

  // Every value of a header, joined by ", " as HTTP allows for lists.
  std::optional<std::string> header(std::string_view lowerName) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct RequestLimits {
  std::size_t requestLine = 1024;
  std::size_t headerBytes = 8192;  // request line and headers together
  std::size_t headerCount = 64;
};

// Where the next request head lies in the bytes received on a connection.
struct HeadScan {
  enum class State {
    Partial,   // no end yet, and more bytes could still make a head within the limits
    Complete,  // the head is bytes [start, start + length), its blank line follows
    Refused,   // no head within the limits can come of these bytes: answer `refusal`
  };
  State state = State::Partial;
  std::size_t start = 0;     // empty lines before the request line (ignored, as HTTP allows)
  std::size_t length = 0;    // Complete: the head without its blank line
  std::size_t consumed = 0;  // Complete: everything up to and with the blank line
  int refusal = 0;           // Refused: 414 (request line too long) or 431 (head too large)
};

// Looks at the bytes received so far. Once Refused or Complete, more bytes
// appended never change the answer, so a connection can be scanned after
// every read.
HeadScan scanHead(std::string_view bytes, const RequestLimits& limits);

// What a complete head (without its blank line) says: the request, or the
// status to refuse it with.
struct ParsedHead {
  HttpRequest request;  // when refusal is 0
  int refusal = 0;      // 400, 414, 431, 501 (a body or transfer coding), 505 (another version)
  bool accepted() const { return refusal == 0; }
};
ParsedHead parseRequestHead(std::string_view head, const RequestLimits& limits);

// The bytes of a response, with Content-Length and Connection.
std::string serializeResponse(const HttpResponse& response, bool keepAlive);

std::string_view reasonPhrase(int status);

}  // namespace tw::gateway
