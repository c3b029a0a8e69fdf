#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::gateway {

// A fixed set of threads that run provider fetches, apart from the threads
// that answer requests: a hanging provider ties up these and nothing else.
// The queue needs no bound of its own: the caches queue at most one fetch
// per city and part of the table (4 x 447).
class FetchPool {
 public:
  explicit FetchPool(int threads);
  ~FetchPool();
  FetchPool(const FetchPool&) = delete;
  FetchPool& operator=(const FetchPool&) = delete;

  // Queues `job`; false once the pool stops (the job is then not run).
  bool submit(std::function<void()> job);
  // Runs the queued jobs to their end and joins the threads; a job learns of
  // the stop through its owner, which aborts what it waits for first.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tw::gateway
