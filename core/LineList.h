#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw::core {

// A file as a list of lines, bytes unchanged, with name=value access.
class LineList {
 public:
  LineList() = default;

  // Replaces the lines with the file's; throws Error "Cannot open file "%s". %s"
  // with the path and the system's reason when it cannot be read.
  void loadFromFile(std::string_view path);
  // Splits at CR LF, CR or LF; a final line break adds no empty line.
  void setText(std::string_view bytes);

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t i) const { return lines_[i]; }
  const std::vector<std::string>& lines() const { return lines_; }
  void add(std::string line) { lines_.push_back(std::move(line)); }
  void clear() { lines_.clear(); }

  // Text before the first "="; empty for a line without "=".
  std::string_view name(std::size_t i) const;
  // Text after the first "="; for a line without "=", the line without its
  // first character (a GBK double-byte character counts as one).
  std::string_view value(std::size_t i) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace tw::core
