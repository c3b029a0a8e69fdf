// The carried pictures: the 31 weather pictures and the about dialog's logo are
// 128 x 128 8-bit RGBA PNGs on a transparent ground, all different, and the
// icon folder holds no picture outside 1 to 31.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "scene/raster/Image.h"
#include "tests/support/SourceDir.h"

namespace {

std::string const kSource = ::tw::test::sourceDir();

std::string read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian(std::string const& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

std::vector<std::string> picture_paths() {
  std::vector<std::string> paths;
  for (int n = 1; n <= 31; ++n)
    paths.push_back(kSource + "/resources/icons/" + std::to_string(n) + ".png");
  paths.push_back(kSource + "/resources/logo.png");
  return paths;
}

TEST(Pictures, EachIs128SquareRgbaOnATransparentGround) {
  std::set<std::string> seen;
  for (auto const& path : picture_paths()) {
    SCOPED_TRACE(path);
    std::string const bytes = read_file(path);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(bytes, 16), 128u);
    EXPECT_EQ(big_endian(bytes, 20), 128u);
    EXPECT_EQ(static_cast<int>(bytes[24]), 8) << "bit depth";
    EXPECT_EQ(static_cast<int>(bytes[25]), 6) << "colour type RGBA";
    // They are carried inside the program.
    EXPECT_LT(bytes.size(), 20u * 1024u);
    EXPECT_TRUE(seen.insert(bytes).second) << "same picture as another one";

    auto const image = tw::raster::decodeImage(bytes);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), 128);
    ASSERT_EQ(image->height(), 128);
    for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}})
      EXPECT_EQ(image->at(x, y) >> 24, 0u) << "corner " << x << "," << y;
    // Something worth seeing at 50 px: a good part of the square is drawn.
    int opaque = 0;
    for (auto const pixel : image->pixels()) opaque += (pixel >> 24) >= 128;
    EXPECT_GT(opaque, 128 * 128 / 6);
  }
}

TEST(Pictures, NoPictureOutsideOneToThirtyOne) {
  for (char const* name : {"0.png", "32.png", ".png"}) {
    SCOPED_TRACE(name);
    std::ifstream in(kSource + "/resources/icons/" + name, std::ios::binary);
    EXPECT_FALSE(in.is_open());
  }
}

}  // namespace
