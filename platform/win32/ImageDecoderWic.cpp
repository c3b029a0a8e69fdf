// PNG decoding on Windows through the Windows Imaging Component.
#include <windows.h>
#include <wincodec.h>

#include <string>
#include <vector>

#include "platform/ImageDecoder.h"

namespace tw::platform {

namespace {

constexpr UINT kMaxSide = 8192;

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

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

// COM for this thread, for as long as the decode runs.
struct ComScope {
  HRESULT hr;
  ComScope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

DecodeResult decodeBytes(const void* data, size_t size) {
  DecodeResult r;
  r.status = DecodeStatus::Undecodable;
  if (size == 0 || size > 0x7FFFFFFF) return r;
  ComScope com;
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory))))
    return r;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                          static_cast<DWORD>(size))) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)))
    return r;
  GUID format{};
  if (FAILED(decoder->GetContainerFormat(&format)) || format != GUID_ContainerFormatPng) return r;
  if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom)))
    return r;
  UINT w = 0, h = 0;
  if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
    return r;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(px.size()), px.data())))
    return r;
  for (size_t i = 0; i < px.size(); i += 4) std::swap(px[i], px[i + 2]);  // BGRA to RGBA
  r.status = DecodeStatus::Ok;
  r.image.width = static_cast<int>(w);
  r.image.height = static_cast<int>(h);
  r.image.rgba = std::move(px);
  return r;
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
  return decodeBytes(bytes.data(), bytes.size());
}

DecodeResult decodeImageBytes(std::string_view bytes) {
  return decodeBytes(bytes.data(), bytes.size());
}

}  // namespace tw::platform
