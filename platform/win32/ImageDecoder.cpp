// PNG files on Windows: read with the system's file calls (GBK paths), decoded
// by the project's own decoder. The Windows Imaging Component would bring COM
// and the system's whole imaging stack into the process for a few small
// pictures, and keep them there.
#include "platform/ImageDecoder.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/PngDecoder.h"

namespace tw::platform {

namespace {

std::string systemText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n && buf) {
    const int len =
        WideCharToMultiByte(936, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(len);
    WideCharToMultiByte(936, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  }
  if (buf) LocalFree(buf);
  return out;
}

std::wstring widePath(std::string_view gbk) {
  std::string p(gbk);
  for (char& c : p)
    if (c == '/') c = '\\';
  const int n = MultiByteToWideChar(936, 0, p.data(), static_cast<int>(p.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(936, 0, p.data(), static_cast<int>(p.size()), w.data(), n);
  return w;
}

}  // namespace

DecodeResult decodeImageFile(std::string_view path) {
  DecodeResult r;
  const std::wstring wpath = widePath(path);
  HANDLE f = CreateFileW(wpath.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    r.status =
        (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME)
            ? DecodeStatus::Missing
            : DecodeStatus::Unreadable;
    r.reason = systemText(err);
    return r;
  }
  LARGE_INTEGER size{};
  std::vector<uint8_t> bytes;
  bool ok = GetFileSizeEx(f, &size) != 0;
  if (ok && size.QuadPart >= (64 << 20)) {
    CloseHandle(f);
    r.status = DecodeStatus::Undecodable;  // far too large for any picture we show
    return r;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    ok = bytes.empty() ||
         (ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
          got == bytes.size());
  }
  const DWORD err = GetLastError();
  CloseHandle(f);
  if (!ok) {
    r.status = DecodeStatus::Unreadable;
    r.reason = systemText(err);
    return r;
  }
  return decodePng(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

DecodeResult decodeImageBytes(std::string_view bytes) {
  return decodePng(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tw::platform
