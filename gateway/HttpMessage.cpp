/*
 * Turns received bytes into an HTTP request and a response back into bytes. scanHead runs on
 * whatever has arrived and, once it finds the blank line, reports a slice that parseRequestHead
 * takes apart; the caller then discards the consumed bytes. Both check the same RequestLimits, and
 * a failure travels as an HTTP status in refusal, not as an exception. Nothing is kept between
 * calls, so each scan starts again at the first byte.
 */
#include "gateway/HttpMessage.h"

#include <algorithm>
#include <cstring>

#include "core/Ascii.h"

namespace tw::gateway {

namespace ascii = core::ascii;

namespace {

bool isTokenChar(char c) {
  if (ascii::isDigit(c) || (ascii::toLower(c) >= 'a' && ascii::toLower(c) <= 'z')) return true;
  // strchr also matches the terminating NUL of its string, so without the first test a NUL byte
  // would count as a token character.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii::toLower);
  return out;
}

// Whether a comma-separated header value lists `token` (any case).
bool listsToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (ascii::equalsIgnoringCase(ascii::trim(list.substr(0, comma), isBlank), token)) return true;
    // Without a comma the comparison above took the whole rest, and the empty view ends the loop.
    // "keep-alive, Close" is tried as "keep-alive", then as "Close".
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

HeadScan refuse(int status) {
  HeadScan scan;
  scan.state = HeadScan::State::Refused;
  scan.refusal = status;
  return scan;
}

// A line's length without the CR of its CRLF.
std::size_t lineLength(std::string_view bytes, std::size_t from, std::size_t newline) {
  std::size_t end = newline;
  // The bound keeps an empty line from looking at the byte before its own start.
  if (end > from && bytes[end - 1] == '\r') --end;
  return end - from;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view lowerName) const {
  std::optional<std::string> joined;
  for (const auto& [name, value] : headers) {
    // An exact comparison: it relies on the parser storing names in lower case and on callers
    // asking in lower case. An absent header gives nullopt, a present but empty one an empty
    // string.
    if (name != lowerName) continue;
    if (joined)
      *joined += ", " + value;
    else
      joined = value;
  }
  return joined;
}

HeadScan scanHead(std::string_view bytes, const RequestLimits& limits) {
  std::size_t start = 0;
  while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n')) ++start;
  // Comes before the Partial return below, so a client sending nothing but line ends is refused in
  // the end.
  if (start > limits.headerBytes) return refuse(400);
  if (start == bytes.size()) return {};

  std::size_t pos = start;
  for (bool requestLine = true;; requestLine = false) {
    std::size_t newline = bytes.find('\n', pos);
    if (newline == std::string_view::npos) {
      // A line still arriving: refused as soon as no ending could keep it within the limits.
      std::size_t partial = bytes.size() - pos;
      // A last CR may be half of the line's CRLF, so it doesn't count towards the length yet.
      if (bytes.back() == '\r') --partial;
      if (requestLine && partial > limits.requestLine) return refuse(414);
      // The 2 leaves room for the blank line: with the default 8192, a full-size head plus the CR
      // of its blank line is 8193 bytes and must stay Partial.
      if (bytes.size() - start > limits.headerBytes + 2) return refuse(431);
      return {};
    }
    std::size_t length = lineLength(bytes, pos, newline);
    if (requestLine && length > limits.requestLine) return refuse(414);
    if (length == 0 && !requestLine) {
      // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n", pos is 16 + 9 = 25 and newline is 26: length
      // becomes 25 and consumed 27.
      if (pos - start > limits.headerBytes) return refuse(431);
      HeadScan scan;
      scan.state = HeadScan::State::Complete;
      scan.start = start;
      scan.length = pos - start;
      scan.consumed = newline + 1;
      return scan;
    }
    pos = newline + 1;
  }
}

ParsedHead parseRequestHead(std::string_view head, const RequestLimits& limits) {
  ParsedHead result;
  // Moves the result out, so every use has to return at once. The request inside may be half
  // filled.
  auto refused = [&result](int status) {
    result.refusal = status;
    return std::move(result);
  };
  if (head.size() > limits.headerBytes) return refused(431);
  HttpRequest& request = result.request;
  std::size_t lineEnd = head.find('\n');
  std::string_view line = head.substr(0, lineEnd);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > limits.requestLine) return refused(414);

  std::size_t sp1 = line.find(' ');
  // A missing first space passes npos on, so the next test covers both. Exactly two spaces are
  // accepted: "GET  / HTTP/1.1" has three and gets 400.
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return refused(400);
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), isTokenChar))
    return refused(400);
  if (target.empty() || target.front() != '/') return refused(400);
  // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
  // refuse them as control characters.
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return refused(400);
  // The comparison is case-sensitive: "HTTP/2.0" gets 505, "http/1.1" gets 400.
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    return refused(version.starts_with("HTTP/") ? 505 : 400);
  request.method = std::string(method);
  request.target = std::string(target);
  request.version = std::string(version);

  std::string_view rest =
      lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view h = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) continue;
    // Checked before adding, so repeated names count each time: with the default 64, the 65th
    // header line is refused.
    if (request.headers.size() >= limits.headerCount) return refused(431);
    std::size_t colon = h.find(':');
    // Only the first colon splits, so "Host: a:80" keeps "a:80" as its value. An empty name needs
    // its own test because all_of accepts an empty range.
    if (colon == 0 || colon == std::string_view::npos) return refused(400);
    std::string_view name = h.substr(0, colon);
    // Also refuses folded lines, whose first byte is a blank.
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return refused(400);
    std::string_view value = ascii::trim(h.substr(colon + 1), isBlank);
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return refused(400);
    request.headers.emplace_back(lower(name), std::string(value));
  }

  // No request we answer has a body; one announced would be read as the next request.
  if (request.header("transfer-encoding")) return refused(501);
  // Repeated headers arrive joined, so two lengths of 0 read "0, 0" and are refused too.
  if (auto length = request.header("content-length"); length && *length != "0") return refused(501);

  // HTTP/1.1 stays open unless "close" is listed; HTTP/1.0 closes unless "keep-alive" is.
  std::string connection = request.header("connection").value_or("");
  request.keepAlive = request.version == "HTTP/1.1" ? !listsToken(connection, "close")
                                                    : listsToken(connection, "keep-alive");
  return result;
}

std::string serializeResponse(const HttpResponse& response, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(reasonPhrase(response.status)) + "\r\n";
  if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
  // Counts bytes, which is how the client finds the answer's end on a connection that stays open.
  // This line and Connection are always written, so a handler adding either to headers would send
  // it twice.
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

// A status without an entry still gets a phrase, so a new one works before it is listed here.
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

}  // namespace tw::gateway
