#pragma once

// A scripted HTTP server on 127.0.0.1 for tests: each accepted connection gets
// the next reply of a table, byte for byte, and the raw request bytes are
// recorded. A reply can drip slowly, stop in the middle, stay silent, or never
// stop sending, so clients can be tested against dead and hostile servers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace tw::test {

struct ScriptedReply {
  // Implicit, so a table can list plain bytes: {"HTTP/1.1 200 OK\r\n..."}.
  ScriptedReply(std::string reply = {}) : bytes(std::move(reply)) {}

  // Sends the bytes in pieces of `size`, each after `delay`.
  ScriptedReply dripping(std::size_t size, std::chrono::milliseconds delay) const {
    ScriptedReply r = *this;
    r.dripSize = size;
    r.dripDelay = delay;
    return r;
  }
  // After the bytes, sends `filler` again and again until the client goes.
  ScriptedReply thenForever(std::string filler) const {
    ScriptedReply r = *this;
    r.forever = std::move(filler);
    return r;
  }
  // After the bytes, keeps the connection open and silent until the client goes.
  ScriptedReply thenSilent() const {
    ScriptedReply r = *this;
    r.holdOpen = true;
    return r;
  }
  // Answers at once, without waiting for the request.
  ScriptedReply withoutRequest() const {
    ScriptedReply r = *this;
    r.readRequest = false;
    return r;
  }

  std::string bytes;
  std::size_t dripSize = 0;  // 0: all at once
  std::chrono::milliseconds dripDelay{0};
  std::string forever;
  bool holdOpen = false;
  bool readRequest = true;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<ScriptedReply> replies)
      : replies_(std::move(replies)), thread_([this] { run(); }) {}

  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  // "127.0.0.1:port", the form our hosts take.
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  // Ends a connection held open (`holdOpen`) now, as a server that gives up
  // does, so a test need not wait for the client's time-out.
  void hangUp() { hangUp_ = true; }

  // The raw bytes of each request received so far, in order of connection.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  using Clock = platform::Clock;

  static Clock::time_point after(int milliseconds) {
    return Clock::now() + std::chrono::milliseconds(milliseconds);
  }

  void run() {
    for (const ScriptedReply& reply : replies_) {
      platform::TcpConnection connection;
      while (!stop_ && !connection.isOpen()) connection = listener_.accept(after(50));
      if (stop_) return;
      try {
        serve(connection, reply);
      } catch (const platform::NetworkError&) {
        // The client went away or gave up: that is what several tests want.
      }
    }
  }

  void serve(platform::TcpConnection& connection, const ScriptedReply& reply) {
    if (reply.readRequest) record(connection);
    if (reply.dripSize == 0) {
      connection.sendAll(reply.bytes, after(5000));
    } else {
      for (std::size_t at = 0; at < reply.bytes.size() && !stop_; at += reply.dripSize) {
        pause(reply.dripDelay);
        connection.sendAll(std::string_view(reply.bytes).substr(at, reply.dripSize), after(5000));
      }
    }
    while (!reply.forever.empty() && !stop_) connection.sendAll(reply.forever, after(5000));
    if (reply.holdOpen) drain(connection, true);
    // Ending our side first and reading until the client closes lets the
    // client see every byte before the connection goes.
    connection.shutdownSend();
    drain(connection, false);
  }

  // Reads the request up to its empty line (or until the client stops).
  void record(platform::TcpConnection& connection) {
    std::string request;
    char buffer[4096];
    auto deadline = after(5000);
    while (request.find("\r\n\r\n") == std::string::npos) {
      std::size_t n = connection.receiveSome(buffer, sizeof buffer, deadline);
      if (n == 0) break;
      request.append(buffer, n);
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }

  // Reads and drops bytes until the client closes; `untilStop` waits as long
  // as the server lives, otherwise at most a second.
  void drain(platform::TcpConnection& connection, bool untilStop) {
    char buffer[4096];
    auto giveUp = after(1000);
    while (!stop_ && (untilStop ? !hangUp_.load() : Clock::now() < giveUp)) {
      try {
        if (connection.receiveSome(buffer, sizeof buffer, after(20)) == 0) return;
      } catch (const platform::NetworkTimeout&) {
        continue;
      } catch (const platform::NetworkError&) {
        return;
      }
    }
  }

  void pause(std::chrono::milliseconds length) {
    auto until = Clock::now() + length;
    while (!stop_ && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  std::vector<ScriptedReply> replies_;
  platform::TcpListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hangUp_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tw::test
