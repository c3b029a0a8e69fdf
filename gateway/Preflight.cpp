/*
 * Checks that the IP database and the state folder can be used, and turns a failure into one line
 * an operator can act on. An errno value is the common currency: system calls supply it, or the
 * code picks one where the call succeeded on the wrong kind of file, and unusableFileLine joins
 * its text with the identity from runningAs and the advice from fix. readIpDatabase throws such a
 * line, while checkFiles collects the lines so that one bad path does not hide the other.
 */
#include "gateway/Preflight.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gateway/Config.h"
#include "gateway/IpRegionDb.h"

namespace tw::gateway {

namespace {

// The IP database holds about 11 MB; far more is no such file.
constexpr off_t kMaxIpDatabaseBytes = 256 << 20;

// The folder part, for the chmod advice: "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives
// ".".
std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string installer(const std::string& configPath) {
  return "tw-gateway-ip-database " + configPath;
}

std::string what(FileRole role) {
  switch (role) {
    case FileRole::Config:
      return "the configuration";
    case FileRole::IpDatabase:
      return "the IP database";
    case FileRole::StateDir:
      return "state_dir";
  }
  return "the file";
}

// Chooses by role first, then by errno: ENOENT leads to creating the file or folder, EACCES and
// EPERM to opening its permissions. Any other error on the IP database ends in a new install,
// while the other two roles break out to the general advice at the end.
std::string fix(FileRole role, const std::string& path, int error, const std::string& configPath,
                const Identity& as) {
  bool missing = error == ENOENT;
  bool denied = error == EACCES || error == EPERM;
  switch (role) {
    case FileRole::Config:
      if (missing)
        return "copy the sample there: install -m 0640 -g " + as.group +
               " /usr/share/tw-gateway/gateway.conf " + path;
      if (denied)
        return "let " + as.user + " read it: chgrp " + as.group + " " + path + " && chmod 0640 " +
               path;
      break;
    case FileRole::IpDatabase:
      if (missing)
        return "install it, as root: " + installer(configPath) +
               " (or set ip_database = none to answer every client without a city)";
      if (denied)
        return "let " + as.user + " read it: chmod 0644 " + path + " && chmod a+x " +
               parentOf(path) + " (" + installer(configPath) + " installs it so)";
      if (error == EISDIR) return "set ip_database to the file, not the folder";
      return "install it again, as root: " + installer(configPath);
    case FileRole::StateDir:
      if (missing)
        return "create it: install -d -m 0700 -o " + as.user + " -g " + as.group + " " + path;
      if (denied)
        return "give it to " + as.user + ": chown " + as.user + ":" + as.group + " " + path;
      if (error == ENOTDIR) return "set state_dir to a folder";
      break;
  }
  return "check the path and its permissions";
}

}  // namespace

std::string Identity::text() const {
  return "user " + user + " (uid " + std::to_string(uid) + "), group " + group + " (gid " +
         std::to_string(gid) + ")";
}

Identity runningAs() {
  Identity id;
  id.uid = ::geteuid();
  id.gid = ::getegid();
  // The numbers stand in first, so a lookup that fails, or an id without an entry, still leaves
  // something to print and to use in a command.
  id.user = std::to_string(id.uid);
  id.group = std::to_string(id.gid);
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* foundUser = nullptr;
  // A lookup can return 0 and still find no entry, hence the second test. The name points into
  // `buffer`, so it must be copied before the group lookup below reuses that space.
  if (::getpwuid_r(id.uid, &pw, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser)
    id.user = foundUser->pw_name;
  group gr{};
  group* foundGroup = nullptr;
  if (::getgrgid_r(id.gid, &gr, buffer.data(), buffer.size(), &foundGroup) == 0 && foundGroup)
    id.group = foundGroup->gr_name;
  return id;
}

std::string unusableFileLine(FileRole role, const std::string& path, int error,
                             const std::string& configPath, const Identity& as) {
  std::string verb = role == FileRole::StateDir ? "cannot use " : "cannot read ";
  return verb + what(role) + " " + path + ": " + std::strerror(error) + " (checked as " +
         as.text() + "); " + fix(role, path, error, configPath, as);
}

std::string readIpDatabase(const std::string& path, const std::string& configPath) {
  // Takes errno as an argument, so it is saved before the calls that build the message can change
  // it.
  auto unreadable = [&](int error) {
    return UnreadableFile(
        unusableFileLine(FileRole::IpDatabase, path, error, configPath, runningAs()), path, error);
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw unreadable(errno);
  // Closes the descriptor on every way out from here, the throws included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw unreadable(errno);
  // Opening a folder read-only succeeds, so EISDIR is set by hand here; it selects the advice
  // about file and folder in fix.
  if (S_ISDIR(st.st_mode)) throw unreadable(EISDIR);
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxIpDatabaseBytes)
    throw std::runtime_error("the IP database " + path +
                             " is no ip2region database (not a file of its size); install it "
                             "again, as root: " +
                             installer(configPath));
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  // One read may return fewer bytes than asked, so each goes on at `done`; a signal's interruption
  // is just tried again.
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw unreadable(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // If the file ended before the size fstat gave, this cuts off the zero bytes left at the end.
  bytes.resize(done);
  return bytes;
}

std::vector<std::string> checkFiles(const Config& config, const std::string& configPath) {
  std::vector<std::string> problems;
  if (!config.ipDatabase.empty()) {
    try {
      // Built only for its constructor's checks, which report bad content by throwing; the object
      // is dropped at once.
      IpRegionDb db(readIpDatabase(config.ipDatabase, configPath));
    } catch (const UnreadableFile& e) {
      // This type derives from std::exception, so it must be caught first; its text is already a
      // full line with the fix.
      problems.push_back(e.what());
    } catch (const std::exception& e) {
      problems.push_back("the IP database " + config.ipDatabase + " is no ip2region database (" +
                         e.what() + "); install it again, as root: " + installer(configPath));
    }
  }
  if (!config.stateDir.empty()) {
    const std::string& dir = config.stateDir;
    struct stat st {};
    int error = 0;
    // The first test that fails sets the error, and 0 means usable. Making files in a folder takes
    // both write and search permission, hence W_OK with X_OK.
    if (::stat(dir.c_str(), &st) != 0)
      error = errno;
    else if (!S_ISDIR(st.st_mode))
      error = ENOTDIR;
    else if (::access(dir.c_str(), W_OK | X_OK) != 0)
      error = errno;
    if (error)
      problems.push_back(unusableFileLine(FileRole::StateDir, dir, error, configPath, runningAs()));
  }
  return problems;
}

}  // namespace tw::gateway
