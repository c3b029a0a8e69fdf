#include "core/Settings.h"

#include "platform/Environment.h"

namespace tw::core {

std::string DataFolder() {
  return platform::environmentVariable("PROGRAMFILES").value_or("") + "\\TolvaneWeather\\";
}

Settings::Settings(std::string_view dataFolder)
    : ini_(std::string(dataFolder) + "weatherConfig.ini") {}

std::string Settings::readIntervalText() const {
  return ini_.readString(kConfigSection, "interval", "120");
}
int Settings::readInterval() const { return strToInt(readIntervalText()); }
int Settings::readHotKey() const { return ini_.readInteger(kConfigSection, "hotKey", 7); }
int Settings::readFormLeft() const { return ini_.readInteger(kConfigSection, "formLeft", 500); }
int Settings::readFormTop() const { return ini_.readInteger(kConfigSection, "formTop", 300); }
int Settings::readAutoRun() const { return ini_.readInteger(kConfigSection, "autoRun", 1); }
bool Settings::readAutoRunFlag() const { return ini_.readBool(kConfigSection, "autoRun", true); }
bool Settings::readIsLocked() const { return ini_.readBool(kConfigSection, "isLocked", false); }
std::string Settings::readCity() const {
  return ini_.readString(kConfigSection, "city", kAutoCity);
}

void Settings::writeAutoRun(bool on) const { ini_.writeBool(kConfigSection, "autoRun", on); }
void Settings::writeIsLocked(bool on) const { ini_.writeBool(kConfigSection, "isLocked", on); }
void Settings::writeHotKey(int index) const { ini_.writeInteger(kConfigSection, "hotKey", index); }
void Settings::writeInterval(std::string_view text) const {
  ini_.writeString(kConfigSection, "interval", text);
}
void Settings::writeCity(std::string_view city) const {
  ini_.writeString(kConfigSection, "city", city);
}

void Settings::writeFormPosition(int left, int top) const {
  IniBatch batch(ini_);
  batch.writeInteger(kConfigSection, "formLeft", left);
  batch.writeInteger(kConfigSection, "formTop", top);
  batch.commit();
}

void Settings::writeDialogSettings(const DialogSettings& values) const {
  IniBatch batch(ini_);
  batch.writeBool(kConfigSection, "autoRun", values.autoRun);
  batch.writeBool(kConfigSection, "isLocked", values.isLocked);
  batch.writeInteger(kConfigSection, "hotKey", values.hotKey);
  batch.writeString(kConfigSection, "interval", values.interval);
  batch.writeString(kConfigSection, "city", values.city);
  batch.commit();
}

}  // namespace tw::core
