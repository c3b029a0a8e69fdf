#include "gateway/Provider.h"

#include "gateway/RequestBudget.h"

namespace tw::gateway {

FetchResult Provider::get(const std::string& url, const std::vector<std::string>& headers,
                          const FetchLimits& limits) {
  // Counted before it is made: a request that fails still counts against the quota.
  if (budget_) budget_->spend(1);
  return httpsGet(url, headers, limits);
}

bool Provider::mayAsk() const { return !budget_ || budget_->maySpend(1); }

}  // namespace tw::gateway
