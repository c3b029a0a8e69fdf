#pragma once

// A writer of the settings file killed at a random moment (SIGKILL, nothing
// runs after it): the child's endless writes, and the check that the file it
// leaves is whole, the old file or a newer one and never a torn one. Used by
// the crash test and by the killed-writer tool (tools/killwriter), which runs
// many more rounds.

#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/IniFile.h"
#include "core/LineList.h"
#include "platform/FileSystem.h"

namespace tw::test::killed_writer {

inline const std::string kFileName = "weatherConfig.ini";
inline const std::string kLongKey(200, 'x');

// The file before the first round: settings, then a city table entry long
// enough that a torn write would likely cut through it.
inline std::string seed() {
  return "[CONFIG]\r\nautoRun=1\r\ninterval=120\r\n\r\n[CITYCODE]\r\n" + kLongKey +
         "=101010100\r\n";
}

// What is wrong with the file a killed writer left; empty when it is whole.
inline std::string problemWith(const std::string& path) {
  const core::IniFile ini(path);
  if (ini.readInteger("CONFIG", "autoRun", -1) != 1) return "autoRun lost";
  if (ini.readInteger("CONFIG", "interval", -1) != 120) return "interval lost";
  if (ini.readString("CITYCODE", kLongKey, "") != "101010100") return "city code lost";
  const std::string text = platform::fs::readFile(path).value_or("");
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return "ends inside a line";
  core::LineList lines;
  lines.setText(text);
  for (const std::string& line : lines.lines()) {
    const bool known = line.empty() || line == "[CONFIG]" || line == "[CITYCODE]" ||
                       (line.find('=') != std::string::npos && line.find('=') > 0);
    if (!known) return "torn line: " + line;
  }
  return {};
}

// Starts a child that writes the file for ever, kills it after `delayUs`
// microseconds and waits for it. False when no child could be started.
inline bool killWriterAfter(const std::string& path, int delayUs) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const core::IniFile ini(path);
    for (int i = 0;; ++i) {
      ini.writeInteger("CONFIG", "formLeft", i);
      ini.writeInteger("CONFIG", "k" + std::to_string(i % 40), i);
    }
  }
  usleep(static_cast<useconds_t>(delayUs));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return true;
}

}  // namespace tw::test::killed_writer

#endif
