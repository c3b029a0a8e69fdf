#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw::weather {

// Bounds on what one response may make us hold, so an endless or garbled
// answer fails instead of filling memory.
struct HttpLimits {
  std::size_t headLimit = 64 * 1024;  // status lines and headers of all responses read, together
  std::size_t bodyLimit = 1024 * 1024;
};

// Where the response bytes come from: the socket in real use, memory in
// tests and fuzzing.
class HttpByteSource {
 public:
  virtual ~HttpByteSource() = default;
  // Stores at least one and at most `size` bytes and returns how many; 0 at
  // the end of the stream. Throws core::Error on a failure or a time-out.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Reads one HTTP/1.x response and returns its body, unchanged: interim 100
// responses are skipped; a status from 200 to 299 succeeds; the body is framed
// by a positive Content-Length, else by chunked transfer, else (without any
// Content-Length) by the end of the stream, else it is empty, and always for
// 204. Throws core::Error for every other status and for a garbled, cut-short
// or oversized response; a body is never returned truncated.
std::string readHttpResponse(HttpByteSource& source, const HttpLimits& limits = {});

// The same over bytes in memory, handed to the reader in pieces of at most
// `pieceSize` bytes (to exercise every split of the stream).
std::string parseHttpResponse(std::string_view bytes, const HttpLimits& limits = {},
                              std::size_t pieceSize = SIZE_MAX);

}  // namespace tw::weather
