#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tw::gateway {

struct Config;

// A file the gateway cannot read, with the system's reason (errno).
class UnreadableFile : public std::runtime_error {
 public:
  UnreadableFile(std::string what, std::string path, int error)
      : std::runtime_error(std::move(what)), path_(std::move(path)), error_(error) {}
  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::string path_;
  int error_;
};

// Whom the system checks a file's permissions for: the effective user and
// group, by name where the system has one.
struct Identity {
  std::string user;
  std::string group;
  uid_t uid = 0;
  gid_t gid = 0;
  // "user tw-gateway (uid 998), group tw-gateway (gid 998)"
  std::string text() const;
};
Identity runningAs();

// What a file or folder is to the gateway, for the fix a line proposes.
enum class FileRole { Config, IpDatabase, StateDir };

// One line for a file or folder the gateway cannot use: what it is, the
// path, the system's reason, whom it checked as and what fixes it (the
// command to run where there is one).
std::string unusableFileLine(FileRole role, const std::string& path, int error,
                             const std::string& configPath, const Identity& as);

// The IP database, read whole; UnreadableFile when it cannot be read, else
// std::runtime_error when it is no ip2region database; the line names the
// fix in both cases.
std::string readIpDatabase(const std::string& path, const std::string& configPath);

// What --check finds wrong with the files the configuration names (the IP
// database, the state folder): one line each, none when all are usable.
std::vector<std::string> checkFiles(const Config& config, const std::string& configPath);

}  // namespace tw::gateway
