#pragma once

// Small helpers shared by the platform and data-layer tests: a private
// temporary folder in the program's path form, and GBK text written as
// Unicode in the source.

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace tw::test {

inline std::string gbk(std::u32string_view text) { return platform::unicodeToGbk(text); }

// A fresh folder, removed with everything in it at the end of the test.
// `path()` ends with "\" like DataFolder does.
class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
      auto candidate = base / ("tw-test-" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate)) {
        native_ = candidate;
        break;
      }
    }
    path_ = native_.string() + "\\";
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(native_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + std::string(name); }
  const std::filesystem::path& native() const { return native_; }

  void write(std::string_view name, std::string_view bytes) const {
    std::string reason;
    if (!platform::fs::replaceFile(file(name), bytes, &reason)) throw std::runtime_error(reason);
  }
  std::string read(std::string_view name) const {
    return platform::fs::readFile(file(name)).value_or("<missing>");
  }

 private:
  std::filesystem::path native_;
  std::string path_;
};

}  // namespace tw::test
