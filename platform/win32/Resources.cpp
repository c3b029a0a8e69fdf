/*
 * Looks up a resource built into the running executable by name and type, and returns a view of
 * its bytes where they lie in the mapped image, so nothing is copied and nothing has to be freed.
 */
#include "platform/Resources.h"

#include <windows.h>

#include <string>

namespace tw::platform {

namespace {
std::wstring asciiToWide(std::string_view text) { return std::wstring(text.begin(), text.end()); }
}  // namespace

std::optional<std::string_view> findResource(std::string_view name, std::string_view type) {
  // FindResourceW compares string names and types without regard to case.
  std::wstring wideName = asciiToWide(name), wideType = asciiToWide(type);
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, wideName.c_str(), wideType.c_str());
  if (!info) return std::nullopt;
  HGLOBAL handle = LoadResource(module, info);
  if (!handle) return std::nullopt;
  const void* data = LockResource(handle);
  DWORD size = SizeofResource(module, info);
  // An empty resource counts as found and gives an empty view; only missing data with a nonzero
  // size is a failure.
  if (!data && size != 0) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), size);
}

}  // namespace tw::platform
