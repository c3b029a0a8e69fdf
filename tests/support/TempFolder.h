#pragma once

// The one temporary folder of every test program: a fresh folder of its own,
// removed with everything in it at the end of the test. One class in one
// header, so a test program that gathers fixtures of several layers never
// links two different classes under one name.

#include <atomic>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/FileSystem.h"

namespace tw::test {

class TempFolder {
 public:
  // `prefix` names the folder after its user, which helps find a folder a
  // killed test left behind. The name is random: test programs of several
  // builds may run at once on one machine.
  explicit TempFolder(std::string_view prefix = "tw-test") {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && native_.empty(); ++attempt) {
      auto candidate = base / (std::string(prefix) + "-" + std::to_string(random()) + "-" +
                               std::to_string(counter++));
      if (std::filesystem::create_directory(candidate)) native_ = candidate;
    }
    if (native_.empty()) throw std::runtime_error("cannot make a temporary folder");
    path_ = native_.string() + static_cast<char>(std::filesystem::path::preferred_separator);
  }
  ~TempFolder() {
    // A test may have taken away the rights to a file or folder (to see a
    // failed write); they come back first, or the removal would leave it.
    std::error_code ignored;
    std::filesystem::recursive_directory_iterator it(native_, ignored), end;
    for (; !ignored && it != end; it.increment(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(native_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& native() const { return native_; }
  // The folder in the program's narrow form, ending with the separator like
  // the data folder, so `path() + "CacheInfo.ini"` names a file in it.
  const std::string& path() const { return path_; }
  std::string file(std::string_view relative) const { return path_ + std::string(relative); }

  // Writes and reads through the program's own file layer, so names in GBK
  // and "\" separators mean what they mean to the program.
  void write(std::string_view relative, std::string_view bytes) const {
    std::string reason;
    if (!platform::fs::replaceFile(file(relative), bytes, &reason))
      throw std::runtime_error(reason);
  }
  std::string read(std::string_view relative) const {
    return platform::fs::readFile(file(relative)).value_or("<missing>");
  }

 private:
  std::filesystem::path native_;
  std::string path_;
};

}  // namespace tw::test
