#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Date.h"

namespace tw::core {

// Keyed access to one INI file in GBK, with the behaviour of the Windows
// private-profile functions: section and key names match without regard to
// ASCII case and with blanks around them ignored; the first matching section
// and the first matching key in it count; values lose the blanks around them
// and one pair of matching outer quotes. No content is kept between calls:
// each read reads the file and each write replaces it at once.
class IniFile {
 public:
  // Opening touches no file.
  explicit IniFile(std::string path);

  const std::string& fileName() const { return path_; }

  // A missing file, section or key gives `defaultValue` (trailing blanks cut,
  // as the system does); a present key gives its value, even an empty one.
  // Values are cut to their first 2047 bytes.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Missing key, a text that is no integer, or one beyond 32 bits: the default.
  int readInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // Every integer other than 0 is true.
  bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Each write changes only the value's bytes (or appends the key to its section,
  // or the section at the end), and throws Error "Unable to write to %s" on failure.
  void writeString(std::string_view section, std::string_view key, std::string_view value) const;
  void writeInteger(std::string_view section, std::string_view key, int value) const;
  void writeBool(std::string_view section, std::string_view key, bool value) const;
  void writeDate(std::string_view section, std::string_view key, Date date) const;

 private:
  std::string path_;
};

// The integer forms of the INI layer: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x"
// or "0X"; nothing may follow; decimal within 32 bits, hexadecimal up to
// 8 digits' worth (FFFFFFFF wraps to -1).
std::optional<int> tryStrToInt(std::string_view text);
// The same, throwing Error "'%s' is not a valid integer value".
int strToInt(std::string_view text);

}  // namespace tw::core
