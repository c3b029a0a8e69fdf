#include "weather/HttpResponse.h"

#include <algorithm>
#include <optional>

#include "core/Ascii.h"
#include "core/Error.h"

namespace tw::weather {

namespace {

using core::Error;

using core::ascii::containsIgnoringCase;
using core::ascii::equalsIgnoringCase;
using core::ascii::isDigit;

// HTTP's blanks inside a head (optional white space): space and tab only.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) { return core::ascii::trim(text, isBlank); }

// A buffered view of the stream with line and counted reads.
class StreamReader {
 public:
  explicit StreamReader(HttpByteSource& source) : source_(source) {}

  // The next line without its LF and without a CR before it; nothing when the
  // stream ends first. A line longer than `budget` bytes (LF included) fails,
  // and the bytes read are taken off the budget.
  std::optional<std::string> readLine(std::size_t& budget, const char* tooLong) {
    std::size_t scanned = 0;
    for (;;) {
      auto lf = buffer_.find('\n', pos_ + scanned);
      if (lf != std::string::npos) {
        std::size_t used = lf + 1 - pos_;
        if (used > budget) throw Error(tooLong);
        budget -= used;
        std::string line = buffer_.substr(pos_, lf - pos_);
        pos_ = lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      scanned = buffer_.size() - pos_;
      if (scanned >= budget) throw Error(tooLong);
      if (!fill()) return std::nullopt;
    }
  }

  // Appends exactly `count` bytes to `out`; false when the stream ends first.
  bool readExactly(std::size_t count, std::string& out) {
    while (count > 0) {
      if (pos_ == buffer_.size() && !fill()) return false;
      std::size_t take = std::min(count, buffer_.size() - pos_);
      out.append(buffer_, pos_, take);
      pos_ += take;
      count -= take;
    }
    return true;
  }

  // Everything up to the end of the stream; fails beyond `limit` bytes.
  std::string readToEnd(std::size_t limit) {
    std::string out;
    for (;;) {
      out.append(buffer_, pos_, std::string::npos);
      pos_ = buffer_.size();
      if (out.size() > limit)
        throw Error("Response body larger than " + std::to_string(limit) + " bytes");
      if (!fill()) return out;
    }
  }

 private:
  // Reads more bytes behind the buffered ones; false at the end of the stream.
  bool fill() {
    if (pos_ == buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
    }
    char chunk[16 * 1024];
    std::size_t n = source_.read(chunk, sizeof chunk);
    if (n == 0) return false;
    buffer_.append(chunk, n);
    return true;
  }

  HttpByteSource& source_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

struct Head {
  int status = 0;
  std::optional<std::size_t> contentLength;
  bool chunked = false;
};

// The status code is the second blank-separated word of the status line and
// must be three digits; anything else is no HTTP response.
int statusOf(std::string_view line) {
  auto skipBlanks = [&] {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  };
  auto skipWord = [&] {
    while (!line.empty() && !isBlank(line.front())) line.remove_prefix(1);
  };
  skipBlanks();
  skipWord();
  skipBlanks();
  std::string_view word =
      line.substr(0, std::find_if(line.begin(), line.end(), isBlank) - line.begin());
  if (word.size() != 3 || !std::all_of(word.begin(), word.end(), isDigit))
    throw Error("The server's answer is not an HTTP response");
  return (word[0] - '0') * 100 + (word[1] - '0') * 10 + (word[2] - '0');
}

// The length saturates just above what the body may hold, so a huge number
// fails as too large once the status has been checked, not as an overflow.
std::size_t contentLengthOf(std::string_view value, std::size_t limit) {
  value = trimBlanks(value);
  if (value.empty()) throw Error("Invalid Content-Length in the response");
  std::size_t n = 0;
  for (char c : value) {
    if (!isDigit(c)) throw Error("Invalid Content-Length in the response");
    if (n <= limit) n = std::min(n * 10 + static_cast<std::size_t>(c - '0'), limit + 1);
  }
  return n;
}

Head readHead(StreamReader& in, std::size_t& budget, const HttpLimits& limits) {
  static const char* tooLong = "Response headers too large";
  auto statusLine = in.readLine(budget, tooLong);
  if (!statusLine) throw Error("The connection closed before a response arrived");
  Head head;
  head.status = statusOf(*statusLine);
  for (;;) {
    auto line = in.readLine(budget, tooLong);
    if (!line) throw Error("The connection closed inside the response headers");
    if (line->empty()) return head;
    // A folded continuation line (leading blank) adds nothing we look at.
    if (isBlank(line->front())) continue;
    auto colon = line->find(':');
    if (colon == std::string::npos) continue;
    std::string_view name = trimBlanks(std::string_view(*line).substr(0, colon));
    std::string_view value = std::string_view(*line).substr(colon + 1);
    if (equalsIgnoringCase(name, "Content-Length")) {
      std::size_t n = contentLengthOf(value, limits.bodyLimit);
      if (head.contentLength && *head.contentLength != n)
        throw Error("Conflicting Content-Length headers in the response");
      head.contentLength = n;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      head.chunked = head.chunked || containsIgnoringCase(value, "chunked");
    }
  }
}

std::string readChunked(StreamReader& in, const HttpLimits& limits) {
  static const char* cutShort = "The connection closed before the last chunk of the response";
  static const char* badSize = "Malformed chunk size in the response";
  std::string body;
  for (;;) {
    std::size_t lineBudget = limits.headLimit;
    auto line = in.readLine(lineBudget, badSize);
    if (!line) throw Error(cutShort);
    // The size is the hexadecimal number before the first blank; a ";" that
    // starts a chunk extension ends it as well.
    std::string_view size(*line);
    size = size.substr(0, std::min(size.find_first_of(" \t;"), size.size()));
    if (size.empty()) throw Error(badSize);
    std::size_t n = 0;
    for (char c : size) {
      int digit = core::ascii::hexDigit(c);
      if (digit < 0) throw Error(badSize);
      n = n * 16 + static_cast<std::size_t>(digit);
      if (n > limits.bodyLimit - body.size())
        throw Error("Response body larger than " + std::to_string(limits.bodyLimit) + " bytes");
    }
    // The last chunk completes the body; what follows it (the closing line or
    // trailers) changes nothing, and the connection is closed anyway.
    if (n == 0) return body;
    if (!in.readExactly(n, body)) throw Error(cutShort);
    lineBudget = limits.headLimit;
    auto end = in.readLine(lineBudget, "Malformed chunk in the response");
    if (!end) throw Error(cutShort);
    if (!end->empty()) throw Error("Malformed chunk in the response");
  }
}

class MemorySource : public HttpByteSource {
 public:
  MemorySource(std::string_view bytes, std::size_t pieceSize)
      : bytes_(bytes), pieceSize_(std::max<std::size_t>(pieceSize, 1)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, pieceSize_, bytes_.size()});
    std::copy_n(bytes_.data(), n, buffer);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t pieceSize_;
};

}  // namespace

std::string readHttpResponse(HttpByteSource& source, const HttpLimits& limits) {
  StreamReader in(source);
  std::size_t headBudget = limits.headLimit;
  Head head = readHead(in, headBudget, limits);
  while (head.status == 100) head = readHead(in, headBudget, limits);
  if (head.status < 200 || head.status > 299)
    throw Error("The server answered with status " + std::to_string(head.status));
  if (head.status == 204) return {};
  if (head.contentLength && *head.contentLength > 0) {
    if (*head.contentLength > limits.bodyLimit)
      throw Error("Response body larger than " + std::to_string(limits.bodyLimit) + " bytes");
    std::string body;
    body.reserve(*head.contentLength);
    if (!in.readExactly(*head.contentLength, body))
      throw Error("The connection closed before the whole response body arrived");
    return body;
  }
  if (head.chunked) return readChunked(in, limits);
  if (!head.contentLength) return in.readToEnd(limits.bodyLimit);
  return {};
}

std::string parseHttpResponse(std::string_view bytes, const HttpLimits& limits,
                              std::size_t pieceSize) {
  MemorySource source(bytes, pieceSize);
  return readHttpResponse(source, limits);
}

}  // namespace tw::weather
