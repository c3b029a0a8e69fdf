#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/FileSystemCommon.h"

namespace tw::platform::fs {

namespace {

// The error a step fails with when the test seam injects a fault, else 0.
int injected(WriteStep step) { return detail::injectedError(step, EACCES, ENOSPC); }

// Refusals of the temporary file or of the naming step that writing in place
// can get past; a full disk or a broken device is no refusal.
bool isRefusal(int error) {
  return error == EACCES || error == EPERM || error == EBUSY || error == ETXTBSY;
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

std::string fileNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, flushed file beside `target` holding `bytes`; its name in `tempName`.
int writeTemporary(const std::string& target, std::string_view bytes, std::string& tempName) {
  if (int error = injected(WriteStep::Temporary)) {
    errno = error;
    return -1;
  }
  tempName = detail::temporaryPrefix(target, static_cast<std::uint32_t>(getpid())) + "XXXXXX" +
             std::string(detail::kTemporarySuffix);
  int fd = mkstemps(tempName.data(), static_cast<int>(detail::kTemporarySuffix.size()));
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
// name `as` (the target's own, or its journal's); the temporary never
// outlives the call. 0 or the error.
int writeThenName(const std::string& target, std::string_view bytes, Naming naming,
                  const std::string& as, WriteStep step) {
  std::string temp;
  int fd = writeTemporary(target, bytes, temp);
  if (fd < 0) return errno;
  ::close(fd);
  detail::reached(WritePoint::TemporaryWritten);
  const bool link = naming == Naming::Link;
  int error = injected(step);
  if (error == 0 &&
      (link ? ::link(temp.c_str(), as.c_str()) : ::rename(temp.c_str(), as.c_str())) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  if (link) ::unlink(temp.c_str());
  syncFolder(target);
  return 0;
}

int writeThenName(const std::string& target, std::string_view bytes, Naming naming) {
  return writeThenName(target, bytes, naming, target, WriteStep::Replace);
}

// Once the file itself holds the newest bytes, its journal (left by a
// rewrite that was cut short, or by this one) no longer speaks for it.
// Only then: a journal removed first would leave a torn file readable.
void removeJournal(const std::string& journal) {
  if (::unlink(journal.c_str()) == 0) {
    syncFolder(journal);
    detail::reached(WritePoint::JournalRemoved);
  }
}

// The journal's bytes when it exists and is whole.
std::optional<std::string> readJournal(const std::string& journal) {
  int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return detail::journalContent(text);
}

// The bytes over the file itself. Room for them is taken before the first
// byte changes, so a full disk leaves the old file; the exclusive lock keeps
// our readers (who take a shared one) from seeing a half-written file.
// 0 or the error; `touched` tells whether any byte of the file may have
// changed.
int rewriteInPlace(const std::string& target, std::string_view bytes, bool& touched) {
  touched = false;
  if (int error = injected(WriteStep::InPlace)) return error;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = 0;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (!bytes.empty()) {
    int room = posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
    if (room != 0 && room != EOPNOTSUPP && room != EINVAL) error = room;
  }
  if (error == 0) {
    touched = true;
    detail::reached(WritePoint::Extended);
    const std::string_view first = bytes.substr(0, bytes.size() / 2);
    if (!writeAll(fd, first)) {
      error = errno;
    } else {
      detail::reached(WritePoint::HalfWritten);
      if (!writeAll(fd, bytes.substr(first.size())) ||
          ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0)
        error = errno;
    }
  }
  ::close(fd);
  if (error == 0) detail::reached(WritePoint::Rewritten);
  return error;
}

// The rewrite in place, journaled where the folder lets the journal be made.
// 0 or the error.
int rewriteJournaled(const std::string& target, std::string_view bytes) {
  const std::string journal = target + std::string(detail::kJournalSuffix);
  // A journal a killed rewrite left is the file's version until this one
  // lands; it is put back should this one fail before the file changes.
  const std::optional<std::string> previous = readJournal(journal);
  int error = writeThenName(target, detail::journalText(bytes), Naming::Rename, journal,
                            WriteStep::Journal);
  // A full disk fails here with the old file untouched. A folder that takes
  // no new name leaves only the bare rewrite, as the INI functions do it.
  if (error != 0 && !isRefusal(error)) return error;
  const bool journaled = error == 0;
  if (journaled) detail::reached(WritePoint::JournalNamed);
  bool touched = false;
  error = rewriteInPlace(target, bytes, touched);
  // Cut short after the first byte changed, the write stands through its
  // journal: readers get the new bytes, and the next write or start settles
  // the file. Failed before that, the old version stays the only one.
  if (error != 0) {
    if (journaled && touched) return 0;
    if (journaled && previous)
      writeThenName(target, detail::journalText(*previous), Naming::Rename, journal,
                    WriteStep::Journal);
    else if (journaled)
      removeJournal(journal);
    return error;
  }
  // Ours, or one a bare rewrite has just superseded.
  removeJournal(journal);
  return 0;
}

bool processAlive(std::uint32_t pid) {
  if (pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string nativePath(std::string_view path) {
  // A path's bytes are the system's own (the data folder as the environment
  // gave it, UTF-8 in practice, joined with ASCII names): they reach the file
  // calls unchanged, never through GBK, so any name the system can hold
  // works. Only the program's separator "\" becomes "/"; UTF-8 never has
  // that byte inside a character.
  std::string native(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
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

namespace {

std::optional<std::string> readWhole(const std::string& native, std::string* reason) {
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setReason(reason, errno);
    return std::nullopt;
  }
  // Waits out a rewrite in place; whole-file replacements take no lock.
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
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

}  // namespace

std::optional<std::string> readFile(std::string_view path, std::string* reason) {
  // A journal speaks for its file while it exists. It is looked for before
  // and after the file is read: a rewrite cut short leaves its journal named
  // before the file's first byte changed, and a journal removed meanwhile
  // was removed only after the file got its newest bytes.
  const std::string native = nativePath(path);
  const std::string journal = native + std::string(detail::kJournalSuffix);
  if (auto journaled = readJournal(journal)) return journaled;
  auto bytes = readWhole(native, reason);
  if (auto journaled = readJournal(journal)) return journaled;
  return bytes;
}

bool createFile(std::string_view path, std::string_view bytes, std::string* reason) {
  // The bytes are complete on disk before the name appears, so a crash never
  // leaves a torn file that later starts would keep because it exists.
  int error = writeThenName(nativePath(path), bytes, Naming::Link);
  if (error != 0) setReason(reason, error);
  return error == 0;
}

bool replaceFile(std::string_view path, std::string_view bytes, std::string* reason) {
  const std::string target = nativePath(path);
  int error = writeThenName(target, bytes, Naming::Rename);
  if (error == 0) {
    detail::reached(WritePoint::Named);
    removeJournal(target + std::string(detail::kJournalSuffix));
  } else if (isRefusal(error)) {
    error = rewriteJournaled(target, bytes);
  }
  if (error != 0) setReason(reason, error);
  return error == 0;
}

bool settleJournal(std::string_view path) {
  const std::string journal = nativePath(path) + std::string(detail::kJournalSuffix);
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (auto bytes = readJournal(journal)) {
    // Removes the journal once the file holds its bytes.
    replaceFile(path, *bytes);
  } else {
    removeJournal(journal);
  }
  return true;
}

int removeStaleTemporaries(std::string_view folder, const std::vector<std::string>& names) {
  std::string native = nativePath(folder);
  if (!native.empty() && native.back() != '/') native += '/';
  std::vector<std::string> nativeNames;
  for (const std::string& name : names) nativeNames.push_back(fileNameOf(nativePath(name)));
  DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    auto owner = detail::temporaryOwner(entry->d_name, nativeNames);
    if (!owner || processAlive(*owner)) continue;
    const std::string path = native + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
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

FaultHook setFaultHook(FaultHook hook) { return detail::faultHook.exchange(hook); }

PointHook setPointHook(PointHook hook) { return detail::pointHook.exchange(hook); }

}  // namespace tw::platform::fs
