#include "platform/Gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/GbkCommon.h"

namespace tw::platform {

namespace {

// One converter per thread and direction; iconv state is not shareable.
class Converter {
 public:
  Converter(const char* to, const char* from) {
    handle_ = iconv_open(to, from);
    if (handle_ == reinterpret_cast<iconv_t>(-1) && std::strcmp(from, "CP936") == 0)
      handle_ = iconv_open(to, "GBK");
    if (handle_ == reinterpret_cast<iconv_t>(-1) && std::strcmp(to, "CP936") == 0)
      handle_ = iconv_open("GBK", from);
  }
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can; returns false at a byte sequence it cannot
  // convert, leaving `in` at it.
  bool convert(const char*& in, std::size_t& inLeft, std::string& out) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t r = iconv(handle_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t handle_;
};

void appendUtf32(std::u32string& text, const std::string& utf32le) {
  for (std::size_t i = 0; i + 3 < utf32le.size(); i += 4) {
    auto byte = [&](std::size_t k) {
      return static_cast<char32_t>(static_cast<unsigned char>(utf32le[i + k]));
    };
    text.push_back(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  }
}

}  // namespace

std::u32string gbkToUnicode(std::string_view gbk) {
  thread_local Converter converter("UTF-32LE", "CP936");
  return gbk_detail::decodeGbk(
      gbk, [](const char* bytes, std::size_t length, std::u32string& text) {
        if (length == 1 && static_cast<unsigned char>(bytes[0]) == 0x80) {
          text.push_back(U'\u20AC');  // code page 936 has the euro sign here
          return true;
        }
        if (length != 2 || !converter.ok()) return false;
        std::string out;
        const char* in = bytes;
        std::size_t left = length;
        if (!converter.convert(in, left, out) || out.size() != 4) return false;
        appendUtf32(text, out);
        return true;
      });
}

std::string unicodeToGbk(std::u32string_view text, char replacement) {
  thread_local Converter converter("CP936", "UTF-32LE");
  return gbk_detail::encodeGbk(text, replacement, [](char32_t c, std::string& gbk) {
    if (c == U'\u20AC') {
      gbk.push_back('\x80');
      return true;
    }
    char bytes[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                     static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
    const char* in = bytes;
    std::size_t left = 4;
    std::string out;
    if (!converter.ok() || !converter.convert(in, left, out) || out.empty()) return false;
    gbk += out;
    return true;
  });
}

}  // namespace tw::platform
