#include "platform/PngDecoder.h"

#include <cstdlib>
#include <cstring>

// The one translation unit that holds stb_image: PNG alone, from memory
// alone, and no assert that could end the program on a broken file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ASSERT(x) ((void)0)
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>

namespace tw::platform {

DecodeResult decodePng(std::string_view bytes) {
  DecodeResult r;
  r.status = DecodeStatus::Undecodable;
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return r;
  int w = 0, h = 0, channels = 0;
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                      static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!px) return r;
  if (w > 0 && h > 0) {
    r.status = DecodeStatus::Ok;
    r.image.width = w;
    r.image.height = h;
    r.image.rgba.assign(px, px + static_cast<size_t>(w) * h * 4);
  }
  stbi_image_free(px);
  return r;
}

}  // namespace tw::platform
