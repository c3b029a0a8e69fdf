#include "gateway/HttpsClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

#include "gateway/UpstreamError.h"

namespace tw::gateway {

namespace {

struct Sink {
  std::string body;
  std::size_t cap;
  bool overflow = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->cap) {
    sink->overflow = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->body.append(data, bytes);
  return bytes;
}

// Only the one header the gateway reads: Retry-After.
std::size_t header(char* data, std::size_t size, std::size_t count, void* user) {
  std::size_t bytes = size * count;
  auto line = std::string_view(data, bytes);
  constexpr std::string_view kName = "retry-after:";
  if (line.size() > kName.size() && line.size() < 128) {
    std::string name(line.substr(0, kName.size()));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == kName) *static_cast<std::string*>(user) = std::string(line.substr(kName.size()));
  }
  return bytes;
}

std::atomic<bool> gAborting{false};

int keepGoing(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return gAborting ? 1 : 0; }

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string_view kindName(UpstreamError::Kind kind) {
  switch (kind) {
    case UpstreamError::Kind::Down:
      return "down";
    case UpstreamError::Kind::Timeout:
      return "timeout";
    case UpstreamError::Kind::TooLarge:
      return "too-large";
    case UpstreamError::Kind::HttpError:
      return "http-error";
    case UpstreamError::Kind::Quota:
      return "quota";
    case UpstreamError::Kind::Garbage:
      return "garbage";
    case UpstreamError::Kind::RateLimited:
      return "rate-limited";
    case UpstreamError::Kind::NoData:
      return "no-data";
  }
  return "unknown";
}

void initHttpsClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

void abortTransfers(bool abort) { gAborting = abort; }

bool transfersAborted() { return gAborting; }

FetchResult httpsGet(const std::string& url, const std::vector<std::string>& headers,
                     const FetchLimits& limits) {
  if (gAborting) throw UpstreamError(UpstreamError::Kind::Down, "the gateway is stopping");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw UpstreamError(UpstreamError::Kind::Down, "libcurl could not start");
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const std::string& h : headers) {
    curl_slist* grown = curl_slist_append(list.get(), h.c_str());
    if (!grown) throw UpstreamError(UpstreamError::Kind::Down, "out of memory");
    list.release();
    list.reset(grown);
  }
  Sink sink{{}, limits.maxBody};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only the two web schemes, also for a redirect we do not follow anyway.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBody));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tw_gateway/1.0");
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, keepGoing);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  std::string retryAfter;
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &retryAfter);

  CURLcode rc = curl_easy_perform(c);
  if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED)
    throw UpstreamError(UpstreamError::Kind::TooLarge, "the answer is larger than the cap");
  if (rc == CURLE_ABORTED_BY_CALLBACK)
    throw UpstreamError(UpstreamError::Kind::Down, "the gateway is stopping");
  if (rc == CURLE_OPERATION_TIMEDOUT)
    throw UpstreamError(UpstreamError::Kind::Timeout, "no whole answer in time");
  if (rc == CURLE_BAD_CONTENT_ENCODING)
    throw UpstreamError(UpstreamError::Kind::Garbage, curl_easy_strerror(rc));
  if (rc != CURLE_OK) throw UpstreamError(UpstreamError::Kind::Down, curl_easy_strerror(rc));
  FetchResult result;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(sink.body);
  result.retryAfter = parseRetryAfter(retryAfter);
  return result;
}

std::chrono::seconds parseRetryAfter(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n'))
    value.remove_suffix(1);
  if (value.empty() || value.size() > 9) return std::chrono::seconds(0);
  std::int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::chrono::seconds(0);  // an HTTP date: the default pause
    n = n * 10 + (c - '0');
  }
  return std::chrono::seconds(std::min<std::int64_t>(n, kLongestRetryAfter.count()));
}

}  // namespace tw::gateway
