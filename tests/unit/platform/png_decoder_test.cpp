// The Windows build's PNG decoder (stb_image) against libpng, the Linux one:
// every picture of the project must decode to the same pixels, so pictures
// and reference images look the same on both; and broken or hostile files
// must end as undecodable, never as a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ImageDecoder.h"
#include "platform/PngDecoder.h"
#include "tests/support/SourceDir.h"

namespace tw::platform {
namespace {

#ifndef _WIN32
std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PngDecoder, DecodesEveryPictureOfTheProjectAsLibpngDoes) {
  int compared = 0;
  for (const char* folder : {"resources", "tests/images"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(::tw::test::sourceDir()) / folder)) {
      if (entry.path().extension() != ".png") continue;
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = bytesOf(entry.path());
      const DecodeResult reference = decodeImageBytes(bytes);
      const DecodeResult ours = decodePng(bytes);
      ASSERT_EQ(reference.status, DecodeStatus::Ok);
      ASSERT_EQ(ours.status, DecodeStatus::Ok);
      EXPECT_EQ(ours.image.width, reference.image.width);
      EXPECT_EQ(ours.image.height, reference.image.height);
      EXPECT_TRUE(ours.image.rgba == reference.image.rgba) << "the pixels differ";
      ++compared;
    }
  }
  EXPECT_GT(compared, 30) << "the pictures were not found";
}
#endif

// A PNG of one 1 x 1 opaque red pixel, then the ways it can be broken.
std::string onePixel() {
  return std::string(
      "\x89PNG\r\n\x1a\n"
      "\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
      "\0\0\0\x0dIDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99\x3d\x1d"
      "\0\0\0\0IEND\xae\x42\x60\x82",
      70);
}

TEST(PngDecoder, BrokenAndHostileFilesAreUndecodable) {
  const std::string good = onePixel();
  ASSERT_EQ(decodePng(good).status, DecodeStatus::Ok);
  EXPECT_EQ(decodePng(good).image.rgba, (std::vector<uint8_t>{255, 0, 0, 255}));

  std::string huge = good;  // 100000 x 1: beyond the side limit
  huge.replace(16, 4, std::string("\0\x01\x86\xa0", 4));
  std::string noData = good.substr(0, 33) + good.substr(58);  // IHDR then IEND
  std::string badDepth = good;
  badDepth[24] = 7;
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"the signature alone", good.substr(0, 8)},
      {"cut in the header", good.substr(0, 20)},
      {"cut in the data", good.substr(0, 45)},
      {"no image data", noData},
      {"a bit depth of 7", badDepth},
      {"a side of 100000 pixels", huge},
      {"a JPEG start", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10)},
      {"text", "this is not a picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodeResult r = decodePng(c.bytes);
    EXPECT_EQ(r.status, DecodeStatus::Undecodable);
    EXPECT_TRUE(r.image.rgba.empty());
  }
}

}  // namespace
}  // namespace tw::platform
