#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // Several keys that belong together go through an IniBatch instead.
  void writeString(std::string_view section, std::string_view key, std::string_view value) const;
  void writeInteger(std::string_view section, std::string_view key, int value) const;
  void writeBool(std::string_view section, std::string_view key, bool value) const;
  void writeDate(std::string_view section, std::string_view key, Date date) const;

 private:
  std::string path_;
};

// Several writes to one INI file that reach it together, as one replacement
// of the file: a reader, and a process killed at any moment, see the file
// with all of them or with none. Each write is recorded; commit applies them
// in order to the file's text as it then is, with the semantics of single
// writes (the first matching key's value changes, else the key joins its
// section, else the section is appended), so the file ends with exactly the
// bytes the same writes made one by one would leave. A batch left without
// commit writes nothing.
//
//   core::IniBatch batch(file);          // or IniBatch(path)
//   batch.writeString("INFO", "a", "1");
//   batch.writeInteger("INFO", "b", 2);
//   batch.commit();                      // one replacement, or Error
class IniBatch {
 public:
  explicit IniBatch(const IniFile& file);
  explicit IniBatch(std::string path);

  const std::string& fileName() const { return path_; }

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, int value);
  void writeBool(std::string_view section, std::string_view key, bool value);
  void writeDate(std::string_view section, std::string_view key, Date date);

  // How many writes wait for the commit.
  std::size_t size() const { return writes_.size(); }

  // Replaces the file once with all recorded writes applied (nothing when
  // they change no byte of a file that exists) and empties the batch. Throws
  // Error "Unable to write to %s" when the file cannot be read or replaced;
  // the file then keeps its old bytes and the batch its writes.
  void commit();

 private:
  struct Write {
    std::string section, key, value;
  };
  std::string path_;
  std::vector<Write> writes_;
};

// The integer forms of the INI layer: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x"
// or "0X"; nothing may follow; decimal within 32 bits, hexadecimal up to
// 8 digits' worth (FFFFFFFF wraps to -1).
std::optional<int> tryStrToInt(std::string_view text);
// The same, throwing Error "'%s' is not a valid integer value".
int strToInt(std::string_view text);

}  // namespace tw::core
