#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw::gateway {

// The same limits the widget's own client keeps.
struct FetchLimits {
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds totalTimeout{30000};  // the whole exchange
  std::size_t maxBody = 1 << 20;                  // after decompression
};

struct FetchResult {
  long status = 0;
  std::string body;
  // The answer's Retry-After in seconds (0: none, or a date), at most kLongestRetryAfter.
  std::chrono::seconds retryAfter{0};
};

// A provider asking for a longer pause than this is paused this long and asked again.
inline constexpr std::chrono::seconds kLongestRetryAfter{3600};

// Retry-After's delta-seconds form ("120"), capped; 0 for anything else.
std::chrono::seconds parseRetryAfter(std::string_view value);

// One GET of an http:// or https:// URL with libcurl: gzip accepted and
// decoded, redirects not followed, certificates checked. Throws
// UpstreamError (Down, Timeout, TooLarge); any status is returned. The
// headers are sent as given and never logged.
FetchResult httpsGet(const std::string& url, const std::vector<std::string>& headers,
                     const FetchLimits& limits);

// Call once before threads start (libcurl's global set-up).
void initHttpsClient();

// Ends every transfer under way within about a second (libcurl asks its
// progress callback at least that often, also while it connects or waits)
// and fails every later one at once, with UpstreamError Down; false lets
// transfers run again. For the stop: no fetch may hold the exit.
void abortTransfers(bool abort = true);
bool transfersAborted();

}  // namespace tw::gateway
