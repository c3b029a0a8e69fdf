#include "core/LineList.h"

#include "core/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace tw::core {

void LineList::loadFromFile(std::string_view path) {
  std::string reason;
  auto bytes = platform::fs::readFile(path, &reason);
  if (!bytes) throw Error(format("Cannot open file \"%s\". %s", path, reason));
  setText(*bytes);
}

void LineList::setText(std::string_view bytes) {
  lines_.clear();
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      lines_.emplace_back(bytes.substr(at));
      break;
    }
    lines_.emplace_back(bytes.substr(at, end - at));
    at = end + ((bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1);
  }
}

std::string_view LineList::name(std::size_t i) const {
  std::string_view line = lines_[i];
  auto eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

std::string_view LineList::value(std::size_t i) const {
  std::string_view line = lines_[i];
  auto eq = line.find('=');
  if (eq != std::string_view::npos) return line.substr(eq + 1);
  if (line.empty()) return line;
  return line.substr(platform::gbkCharLength(line, 0));
}

}  // namespace tw::core
