// tw_demo_service: a small loopback HTTP service that stands in for the
// forecast service and the IP-location page, for running the widget and for
// its end-to-end tests.
//
//   tw_demo_service [--forecast-port N] [--location-port N] [--place TEXT] [--bind ADDRESS]
//
// GET /data/<code>.html  the forecast document of that city code (UTF-8 JSON)
// GET /                  the IP-location page (GBK)
// Both ports answer both paths; every request is logged to stderr.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/demo_service/DemoDocuments.h"

namespace {

struct Options {
  int forecastPort = 8765;
  int locationPort = 8766;
  std::string place = "浙江省 杭州市";
  std::string bind = "127.0.0.1";
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(
      stderr,
      "tw_demo_service: %s\nusage: tw_demo_service [--forecast-port N] [--location-port N] "
      "[--place TEXT] [--bind ADDRESS]\n",
      why);
  std::exit(2);
}

int parsePort(const char* text) {
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || port < 1 || port > 65535) usage("a port is a number from 1 to 65535");
  return static_cast<int>(port);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
    const char* value = argv[++i];
    if (arg == "--forecast-port")
      options.forecastPort = parsePort(value);
    else if (arg == "--location-port")
      options.locationPort = parsePort(value);
    else if (arg == "--place")
      options.place = value;
    else if (arg == "--bind")
      options.bind = value;
    else
      usage(("unknown option " + arg).c_str());
  }
  return options;
}

int listenOn(const std::string& address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads the request head, up to its empty line; at most 16 KiB and 5 seconds,
// so a silent or endless client cannot hold the service.
std::string readHead(int fd) {
  std::string head;
  char buffer[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return {};
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    head.append(buffer, static_cast<size_t>(n));
    if (head.size() > 16384) return {};
  }
  return head;
}

void sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string response(int status, const char* reason, const char* type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

void serve(int fd, int port, const Options& options) {
  std::string head = readHead(fd);
  std::string line = head.substr(0, head.find_first_of("\r\n"));
  std::string method, path;
  if (size_t a = line.find(' '); a != std::string::npos) {
    method = line.substr(0, a);
    size_t b = line.find(' ', a + 1);
    path = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  }
  int status = 200;
  std::string reply;
  const std::string prefix = "/data/", suffix = ".html";
  if (method != "GET") {
    status = 400;
    reply = response(400, "Bad Request", "text/plain", "bad request\n");
  } else if (path == "/") {
    reply = response(200, "OK", "text/html; charset=gb2312",
                     tw::demo::locationPage(options.place, "127.0.0.1"));
  } else if (path.size() > prefix.size() + suffix.size() &&
             path.compare(0, prefix.size(), prefix) == 0 &&
             path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    std::string code = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    std::string body = tw::demo::forecastDocument(code, today);
    if (body.empty()) {
      status = 404;
      reply = response(404, "Not Found", "text/plain", "no such city\n");
    } else {
      reply = response(200, "OK", "text/html", body);
    }
  } else {
    status = 404;
    reply = response(404, "Not Found", "text/plain", "not found\n");
  }
  std::fprintf(stderr, "tw_demo_service :%d \"%s\" %d\n", port, line.c_str(), status);
  sendAll(fd, reply);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  std::vector<int> ports{options.forecastPort};
  if (options.locationPort != options.forecastPort) ports.push_back(options.locationPort);
  std::vector<pollfd> listeners;
  for (int port : ports) {
    int fd = listenOn(options.bind, port);
    if (fd < 0) {
      std::fprintf(stderr, "tw_demo_service: cannot listen on %s:%d: %s\n", options.bind.c_str(),
                   port, std::strerror(errno));
      return 1;
    }
    listeners.push_back({fd, POLLIN, 0});
  }
  std::fprintf(stderr, "tw_demo_service: forecast on %s:%d, location on %s:%d\n",
               options.bind.c_str(), options.forecastPort, options.bind.c_str(),
               options.locationPort);
  for (;;) {
    if (poll(listeners.data(), listeners.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (size_t i = 0; i < listeners.size(); ++i) {
      if (!(listeners[i].revents & POLLIN)) continue;
      int client = accept(listeners[i].fd, nullptr, nullptr);
      if (client < 0) continue;
      serve(client, ports[i], options);
      close(client);
    }
  }
}
