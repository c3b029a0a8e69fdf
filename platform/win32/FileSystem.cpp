#include "platform/FileSystem.h"

#include <windows.h>

#include <atomic>

namespace tw::platform::fs {

namespace {

constexpr UINT kCodePage = 936;

std::wstring toWide(std::string_view path) {
  if (path.empty()) return {};
  int n = MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
  return out;
}

std::string toGbk(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The system's message for an error code, without the trailing blanks and
// full stop, since the error box adds its own.
std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  if (text.empty()) return "System error " + std::to_string(code);
  return toGbk(text);
}

void setReason(std::string* reason, DWORD code) {
  if (reason) *reason = errorText(code);
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A new, flushed file beside `target` holding `bytes`.
bool writeTemporary(const std::wstring& target, std::string_view bytes, std::wstring& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + L".tw" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++) + L".tmp";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
      DeleteFileW(temp.c_str());
      SetLastError(error);
    }
    return ok;
  }
  return false;
}

bool moveInto(const std::wstring& temp, const std::wstring& target, DWORD flags,
              std::string* reason) {
  if (MoveFileExW(temp.c_str(), target.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
  DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  setReason(reason, error);
  return false;
}

}  // namespace

std::string nativePath(std::string_view path) { return std::string(path); }

bool fileExists(std::string_view path) {
  DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(std::string_view path) {
  DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool createDirectory(std::string_view path) {
  if (CreateDirectoryW(toWide(path).c_str(), nullptr)) return true;
  return directoryExists(path);
}

std::optional<std::string> readFile(std::string_view path, std::string* reason) {
  // Sharing delete lets a writer swap in a new file while this one reads the old.
  HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    setReason(reason, GetLastError());
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      setReason(reason, GetLastError());
      CloseHandle(file);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  CloseHandle(file);
  return bytes;
}

bool createFile(std::string_view path, std::string_view bytes, std::string* reason) {
  // The bytes are complete before the name appears; the move fails when a
  // file or folder of that name exists.
  std::wstring target = toWide(path), temp;
  if (!writeTemporary(target, bytes, temp)) {
    setReason(reason, GetLastError());
    return false;
  }
  return moveInto(temp, target, 0, reason);
}

bool replaceFile(std::string_view path, std::string_view bytes, std::string* reason) {
  std::wstring target = toWide(path), temp;
  if (!writeTemporary(target, bytes, temp)) {
    setReason(reason, GetLastError());
    return false;
  }
  return moveInto(temp, target, MOVEFILE_REPLACE_EXISTING, reason);
}

std::string canonicalPath(std::string_view path) {
  std::wstring wide = toWide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string(path);
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  for (auto& c : full) {
    if (c == L'/') c = L'\\';
  }
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  return toGbk(full);
}

std::string lastErrorText() { return errorText(GetLastError()); }

}  // namespace tw::platform::fs
