#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Gbk.h"

namespace tw::platform::fs {

namespace {

std::string unicodeToUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

void setReason(std::string* reason, int error) {
  if (reason) *reason = std::strerror(error);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A new, flushed file beside `target` holding `bytes`; its name in `tempName`.
int writeTemporary(const std::string& target, std::string_view bytes, std::string& tempName) {
  tempName = target + ".tw-XXXXXX";
  int fd = mkstemp(tempName.data());
  if (fd < 0) return -1;
  struct stat old {};
  fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  if (!writeAll(fd, bytes) || fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(tempName.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& path) {
  int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
}

// How a finished temporary file gets the target's name: a hard link fails
// when the name is taken, a rename replaces what is there in one step.
enum class Naming { Link, Rename };

// Writes the bytes to a temporary file beside `target`, then gives them the
// target's name; the temporary never outlives the call.
bool writeThenName(const std::string& target, std::string_view bytes, std::string* reason,
                   Naming naming) {
  std::string temp;
  int fd = writeTemporary(target, bytes, temp);
  if (fd < 0) {
    setReason(reason, errno);
    return false;
  }
  ::close(fd);
  const bool link = naming == Naming::Link;
  if ((link ? ::link(temp.c_str(), target.c_str()) : ::rename(temp.c_str(), target.c_str())) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    setReason(reason, error);
    return false;
  }
  if (link) ::unlink(temp.c_str());
  syncFolder(target);
  return true;
}

}  // namespace

std::string nativePath(std::string_view path) {
  // "\" is folded by character, since it is also a GBK trail byte.
  std::string folded(path);
  for (std::size_t i = 0; i < folded.size(); i += gbkCharLength(folded, i)) {
    if (folded[i] == '\\') folded[i] = '/';
  }
  bool ascii = true;
  for (char c : folded) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return folded;
  std::u32string text = gbkToUnicode(folded);
  for (char32_t c : text) {
    if (c == U'\uFFFD') return folded;  // not GBK: the bytes as they are
  }
  return unicodeToUtf8(text);
}

bool fileExists(std::string_view path) {
  struct stat st {};
  return ::stat(nativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(std::string_view path) {
  struct stat st {};
  return ::stat(nativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectory(std::string_view path) {
  std::string native = nativePath(path);
  if (::mkdir(native.c_str(), 0755) == 0) return true;
  return directoryExists(path);
}

std::optional<std::string> readFile(std::string_view path, std::string* reason) {
  int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setReason(reason, errno);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      setReason(reason, errno);
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool createFile(std::string_view path, std::string_view bytes, std::string* reason) {
  // The bytes are complete on disk before the name appears, so a crash never
  // leaves a torn file that later starts would keep because it exists.
  return writeThenName(nativePath(path), bytes, reason, Naming::Link);
}

bool replaceFile(std::string_view path, std::string_view bytes, std::string* reason) {
  return writeThenName(nativePath(path), bytes, reason, Naming::Rename);
}

std::string canonicalPath(std::string_view path) {
  std::string native = nativePath(path);
  std::string folder = folderOf(native);
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return native;
  auto slash = native.rfind('/');
  return std::string(resolved) + "/" +
         (slash == std::string::npos ? native : native.substr(slash + 1));
}

std::string lastErrorText() { return std::strerror(errno); }

}  // namespace tw::platform::fs
