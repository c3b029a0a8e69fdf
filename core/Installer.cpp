#include "core/Installer.h"

#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "core/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Resources.h"

namespace tw::core {

namespace fs = platform::fs;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Creates every missing level of the folder part of `path` (up to and
// including its last "\" or ":"), outermost first. Failures are left to show
// when the file itself is created.
void forceFolders(std::string_view path) {
  std::size_t folderEnd = 0;  // one past the last "\" or ":"
  for (std::size_t i = 0; i < path.size(); i += platform::gbkCharLength(path, i)) {
    if (isSeparator(path[i]) || path[i] == ':') folderEnd = i + 1;
  }
  std::string_view folder = path.substr(0, folderEnd);
  for (std::size_t i = 0; i < folder.size(); i += platform::gbkCharLength(folder, i)) {
    if (!isSeparator(folder[i]) || i == 0) continue;
    std::string_view level = folder.substr(0, i);
    if (level.back() == ':') continue;  // a drive, not a folder
    if (!fs::directoryExists(level)) fs::createDirectory(level);
  }
}

}  // namespace

void ExportResToFile(std::string_view name, std::string_view type, std::string_view path) {
  forceFolders(path);
  if (fs::fileExists(path)) return;
  auto bytes = platform::findResource(name, type);
  if (!bytes) throw Error(format("Resource %s not found", name));
  std::string reason;
  if (!fs::createFile(path, *bytes, &reason)) {
    throw Error(format("Cannot create file \"%s\". %s", path, reason));
  }
}

int settleJournals(std::string_view dataFolder) {
  int settled = 0;
  for (std::string_view name : kRewrittenFiles)
    settled += fs::settleJournal(std::string(dataFolder) + std::string(name)) ? 1 : 0;
  return settled;
}

int removeStaleTemporaries(std::string_view dataFolder) {
  const std::string folder(dataFolder);
  std::vector<std::string> icons{"weatherICO.ini"};
  for (int n = 1; n <= 31; ++n) icons.push_back(std::to_string(n) + ".png");
  const std::vector<std::string> rewritten(std::begin(kRewrittenFiles), std::end(kRewrittenFiles));
  return fs::removeStaleTemporaries(folder, rewritten) +
         fs::removeStaleTemporaries(folder + "icons\\", icons);
}

void installDataFiles(std::string_view dataFolder) {
  std::string folder(dataFolder);
  // Start-up runs this before any refresh worker of this process exists;
  // another copy of the program is kept out by the single-instance lock, and
  // a file is taken only when the process named in it has ended.
  settleJournals(folder);
  removeStaleTemporaries(folder);
  // No file needs another, so one that cannot be made does not keep the
  // others out; the first error is raised once all were tried.
  std::exception_ptr firstError;
  auto install = [&](std::string_view name, const std::string& path) {
    try {
      ExportResToFile(name, kResourceType, path);
    } catch (const Error&) {
      if (!firstError) firstError = std::current_exception();
    }
  };
  for (int n = 1; n <= 31; ++n)
    install("png" + std::to_string(n), folder + "icons\\" + std::to_string(n) + ".png");
  install("weatherConfig", folder + "weatherConfig.ini");
  install("CacheInfo", folder + "CacheInfo.ini");
  install("weatherICO", folder + "icons\\weatherICO.ini");
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace tw::core
