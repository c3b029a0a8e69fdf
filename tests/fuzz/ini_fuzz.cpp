// Any bytes as an INI file: reads and writes never crash, a written key reads
// back, and a write keeps every other key's value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/IniFile.h"
#include "core/IniText.h"
#include "core/LineList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line names the section and key to write, the rest is the file.
  auto cut = input.find('\n');
  if (cut == std::string_view::npos) return 0;
  std::string_view head = input.substr(0, cut), text = input.substr(cut + 1);
  auto split = head.find('|');
  std::string_view section = head.substr(0, split);
  std::string_view key = split == std::string_view::npos ? "k" : head.substr(split + 1);

  auto before = tw::core::ini::findValue(text, section, key);
  auto other = tw::core::ini::findValue(text, "CONFIG", "city");
  std::string after = tw::core::ini::setValue(text, section, key, "fuzz value");
  tw::core::LineList lines;
  lines.setText(after);
  for (std::size_t i = 0; i < lines.size(); ++i) (void)lines.value(i);

  // Names the program could write: printable ASCII without the format's own marks.
  auto plain = [](std::string_view name) {
    for (char c : name) {
      if (c < 0x20 || c > 0x7e || c == '=' || c == '[' || c == ']') return false;
    }
    return true;
  };
  bool plainNames = plain(section) && plain(key) && !tw::core::ini::trimBlanks(key).empty();
  if (plainNames &&
      tw::core::ini::findValue(after, section, key) != std::optional<std::string>("fuzz value")) {
    __builtin_trap();
  }
  if (plainNames && !tw::core::ini::namesEqual(tw::core::ini::trimBlanks(section), "CONFIG") &&
      tw::core::ini::findValue(after, "CONFIG", "city") != other) {
    __builtin_trap();
  }
  (void)before;
  (void)tw::core::tryStrToInt(text.substr(0, 40));
  return 0;
}
