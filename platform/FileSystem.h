#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::platform::fs {

// Paths are GBK bytes with "\" as the separator, as the program builds them
// from its data folder. On Linux every "\" is folded into "/" where a path is
// opened, so the same rule runs the native tests in a temporary folder; on
// Windows the path is turned into UTF-16 and opened with the wide calls.
std::string nativePath(std::string_view path);

bool fileExists(std::string_view path);  // a file, not a folder
bool directoryExists(std::string_view path);
bool createDirectory(std::string_view path);  // one level; true when it exists afterwards

// The whole file, or nothing with the system's reason in `reason`.
std::optional<std::string> readFile(std::string_view path, std::string* reason = nullptr);

// Creates a new file with these bytes; fails when it exists or cannot be made.
bool createFile(std::string_view path, std::string_view bytes, std::string* reason = nullptr);

// Replaces the file as a whole: the bytes go to a temporary file in the same
// folder, which is flushed and then swapped in, so a crash, a full disk or a
// read-only folder leaves the old file as it was.
bool replaceFile(std::string_view path, std::string_view bytes, std::string* reason = nullptr);

// A key naming the file whatever the spelling of its path (folder links
// resolved, case folded where the system ignores case); for per-file locks.
std::string canonicalPath(std::string_view path);

// The system's text for the last error, for the "%s" after a file name.
std::string lastErrorText();

}  // namespace tw::platform::fs
