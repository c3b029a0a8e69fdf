#pragma once

#include <string>
#include <string_view>

#include "core/IniFile.h"

namespace tw::core {

// The data folder: PROGRAMFILES (empty when unset) + "\TolvaneWeather\".
std::string DataFolder();

inline constexpr std::string_view kConfigSection = "CONFIG";
inline constexpr std::string_view kAutoCity = "\xd7\xd4\xb6\xaf\xbb\xf1\xc8\xa1";  // 自动获取

// The five settings the settings dialog saves, in the order it writes them.
struct DialogSettings {
  bool autoRun = true;
  bool isLocked = false;
  int hotKey = 7;
  std::string interval;  // the number box's text
  std::string city;      // a city name or kAutoCity
};

// The [CONFIG] keys of weatherConfig.ini, each read from the file when asked,
// with the defaults of the settings file. Nothing is kept in memory.
class Settings {
 public:
  explicit Settings(std::string_view dataFolder);
  const std::string& fileName() const { return ini_.fileName(); }
  const IniFile& ini() const { return ini_; }

  // Text, then integer: the default applies only when the key is missing.
  std::string readIntervalText() const;  // default "120"
  int readInterval() const;              // strToInt of the text; throws on no integer
  int readHotKey() const;                // integer, default 7
  int readFormLeft() const;              // integer, default 500
  int readFormTop() const;               // integer, default 300
  int readAutoRun() const;               // integer, default 1 (startup acts on exactly 1)
  bool readAutoRunFlag() const;          // flag, default set (the dialog)
  bool readIsLocked() const;             // flag, default clear
  std::string readCity() const;          // text, default "自动获取"

  void writeAutoRun(bool on) const;
  void writeIsLocked(bool on) const;
  void writeHotKey(int index) const;
  void writeInterval(std::string_view text) const;
  void writeCity(std::string_view city) const;
  // Keys that belong together land as one replacement of the file, so a
  // process killed meanwhile leaves the old values or the new ones.
  void writeFormPosition(int left, int top) const;  // formLeft, then formTop
  // autoRun, isLocked, hotKey, interval, city.
  void writeDialogSettings(const DialogSettings& values) const;

 private:
  IniFile ini_;
};

}  // namespace tw::core
