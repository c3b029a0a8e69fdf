#pragma once

#include <optional>
#include <string>
#include <string_view>

// The INI format itself, over the bytes of a whole file, without any file
// access: what IniFile reads and writes, and what the fuzz target drives.
namespace tw::core::ini {

// The longest value a read gives back, as the system's 2048-byte buffer holds.
inline constexpr std::size_t kMaxValueBytes = 2047;

// The raw value of the key, with blanks and one pair of matching outer quotes
// removed and cut to kMaxValueBytes; nothing when the section or key is missing
// or the key's line has no "=".
std::optional<std::string> findValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// The whole text with the key set: the first matching key's value bytes are
// replaced, else the key is added after the last non-blank line of the first
// matching section, else the section and key are appended at the end. Every
// other byte stays. Line breaks inside `value` become blanks, so a value can
// never add lines of its own.
std::string setValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);

// What a read gives when the key is missing: the default with its trailing
// spaces cut (the first character stays) and matching outer quotes removed,
// cut to kMaxValueBytes, as the system treats the caller's default.
std::string profileDefault(std::string_view defaultValue);

// Section and key names compare like this: ASCII letters without regard to
// case, every other character (a GBK double-byte character as a whole) exactly.
bool namesEqual(std::string_view a, std::string_view b);

// Blanks as the profile functions see them: space, tab, CR, LF, VT, FF and ^Z.
bool isBlank(char c);
std::string_view trimBlanks(std::string_view text);

}  // namespace tw::core::ini
