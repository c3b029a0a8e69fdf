#pragma once

// A loopback HTTP server for the soak run: it gives every connection the same
// answer and keeps nothing per request, so whatever the process's memory does
// over thousands of requests is the client's doing, not a growing log.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace tw::soak {

class SoakServer {
 public:
  explicit SoakServer(std::string reply) : reply_(std::move(reply)), thread_([this] { run(); }) {}
  ~SoakServer() {
    stop_ = true;
    thread_.join();
  }
  SoakServer(const SoakServer&) = delete;
  SoakServer& operator=(const SoakServer&) = delete;

  std::string host() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
  long served() const { return served_.load(); }

 private:
  static platform::Deadline after(int ms) {
    return platform::Clock::now() + std::chrono::milliseconds(ms);
  }

  void run() {
    while (!stop_) {
      platform::TcpConnection connection = listener_.accept(after(50));
      if (!connection.isOpen()) continue;
      try {
        serve(connection);
        ++served_;
      } catch (const platform::NetworkError&) {
        // A client that gave up; the next one is served all the same.
      }
    }
  }

  void serve(platform::TcpConnection& connection) {
    std::string request;
    char buffer[2048];
    const auto deadline = after(5000);
    while (request.find("\r\n\r\n") == std::string::npos) {
      std::size_t n = connection.receiveSome(buffer, sizeof buffer, deadline);
      if (n == 0) return;
      request.append(buffer, n);
    }
    connection.sendAll(reply_, deadline);
    // Our side ends first; reading until the client closes lets it see every byte.
    connection.shutdownSend();
    while (connection.receiveSome(buffer, sizeof buffer, deadline) > 0) {
    }
  }

  std::string reply_;
  platform::TcpListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<long> served_{0};
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tw::soak
