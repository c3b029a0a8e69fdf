#pragma once

#include <string>
#include <string_view>

// Where the native program keeps its data files, and how the folder's name
// travels through the program. File names on Linux are the bytes the system
// gives (UTF-8 in practice) and reach the file calls unchanged; only the
// files' contents are GBK. The program joins names with "\" as on Windows,
// so a folder can be used when its name is UTF-8 text without "\".
namespace tw::app {

// $XDG_DATA_HOME (when absolute), else $HOME/.local/share, plus
// "tolvane-weather/"; empty when neither variable gives a folder.
std::string dataFolderPath(const char* xdgDataHome, const char* home);

// Whether the program's paths can carry the folder (see above).
bool representable(std::string_view path);

// The folder's name for a message: UTF-8 decoded, U+FFFD for a byte that is
// no UTF-8.
std::u32string folderText(std::string_view path);

// A message of the program (GBK) that may hold the folder's bytes inside a
// path, as it shows: the folder's part decoded as UTF-8, the rest as GBK.
std::u32string messageText(std::string_view gbk, std::string_view folder);

}  // namespace tw::app
