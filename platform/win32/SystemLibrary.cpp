#include "platform/win32/SystemLibrary.h"

#include <string>

namespace tw::platform::win32 {

namespace {

// Whether the activation context in force (the program's manifest) binds
// `name` to a file of an assembly. The loader then takes that file for the
// bare name without searching any folder.
bool boundByManifest(const wchar_t* name) {
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name,
                                  &data) != FALSE;
}

}  // namespace

HMODULE loadSystemLibrary(const wchar_t* name) {
  if (boundByManifest(name)) return LoadLibraryW(name);
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Windows 7 without its loader update knows no search flags: the full path instead.
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  path += name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace tw::platform::win32
