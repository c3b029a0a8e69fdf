#include "core/IniFile.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "core/Ascii.h"
#include "core/Error.h"
#include "core/IniText.h"
#include "platform/FileSystem.h"

namespace tw::core {

namespace fs = platform::fs;

namespace {

// Writers inside the process take the file's lock for the whole
// read-change-replace, so two threads writing different keys lose neither.
// The table is never destroyed: a refresh worker abandoned at exit may still
// be between two cache writes while the process runs its static destructors.
struct LockTable {
  std::mutex tableLock;
  std::map<std::string, std::mutex> locks;
};

std::mutex& fileLock(const std::string& path) {
  static LockTable* const table = new LockTable;
  std::lock_guard guard(table->tableLock);
  return table->locks[fs::canonicalPath(path)];
}

}  // namespace

std::optional<int> tryStrToInt(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  bool hex = false;
  if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
    hex = true;
    ++at;
  } else if (at + 1 < text.size() && text[at] == '0' &&
             (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    hex = true;
    at += 2;
  }
  if (at == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    int digit = hex ? ascii::hexDigit(text[at]) : (ascii::isDigit(text[at]) ? text[at] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    // Hexadecimal spells the 32 bits themselves: FFFFFFFF is -1.
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  if (negative) {
    if (magnitude > 2147483648ull) return std::nullopt;
    return static_cast<int>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 2147483647ull) return std::nullopt;
  return static_cast<int>(magnitude);
}

int strToInt(std::string_view text) {
  if (auto value = tryStrToInt(text)) return *value;
  throw Error(format("'%s' is not a valid integer value", text));
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  // A file that is missing or cannot be read reads as empty, like the system's.
  if (auto text = fs::readFile(path_)) {
    if (auto value = ini::findValue(*text, section, key)) return *value;
  }
  return ini::profileDefault(defaultValue);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int defaultValue) const {
  return tryStrToInt(readString(section, key, "")).value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key,
                          std::string_view value) const {
  IniBatch batch(path_);
  batch.writeString(section, key, value);
  batch.commit();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int value) const {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) const {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::writeDate(std::string_view section, std::string_view key, Date date) const {
  writeString(section, key, dateToText(date));
}

IniBatch::IniBatch(const IniFile& file) : path_(file.fileName()) {}

IniBatch::IniBatch(std::string path) : path_(std::move(path)) {}

void IniBatch::writeString(std::string_view section, std::string_view key, std::string_view value) {
  writes_.push_back({std::string(section), std::string(key), std::string(value)});
}

void IniBatch::writeInteger(std::string_view section, std::string_view key, int value) {
  writeString(section, key, std::to_string(value));
}

void IniBatch::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniBatch::writeDate(std::string_view section, std::string_view key, Date date) {
  writeString(section, key, dateToText(date));
}

void IniBatch::commit() {
  if (writes_.empty()) return;
  // The whole read-change-replace under the file's lock, as one write.
  std::lock_guard guard(fileLock(path_));
  std::string reason;
  // A file that is there but cannot be read is no empty file: writing it
  // from nothing would lose every other key.
  std::optional<std::string> text = fs::readFile(path_, &reason);
  if (!text && fs::fileExists(path_)) throw Error(format("Unable to write to %s", path_));
  const bool existed = text.has_value();
  const std::string old = std::move(text).value_or(std::string());
  std::string changed = old;
  for (const Write& write : writes_)
    changed = ini::setValue(changed, write.section, write.key, write.value);
  if (!(existed && changed == old) && !fs::replaceFile(path_, changed, &reason))
    throw Error(format("Unable to write to %s", path_));
  writes_.clear();
}

}  // namespace tw::core
