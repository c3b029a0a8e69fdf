#include "platform/Environment.h"

#include <windows.h>

#include <vector>

namespace tw::platform {

namespace {

std::string wideToGbk(const wchar_t* wide, int length) {
  if (length <= 0) return {};
  int n = WideCharToMultiByte(936, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(936, 0, wide, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring gbkToWide(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

std::optional<std::string> environmentVariable(std::string_view name) {
  std::wstring wideName = gbkToWide(name);
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<wchar_t> buffer(size);
  DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), size);
  if (length >= size) return std::string();
  return wideToGbk(buffer.data(), static_cast<int>(length));
}

std::string executablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return wideToGbk(buffer.data(), static_cast<int>(n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tw::platform
