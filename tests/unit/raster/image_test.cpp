// Decoding pictures: the three outcomes, and what a snapshot writes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TestPictures.h"
#include "core/Error.h"
#include "platform/ImageDecoder.h"
#include "scene/raster/Image.h"
#include "scene/raster/Snapshot.h"
#include "tests/support/TempFolder.h"

namespace tw::raster {
namespace {

namespace fs = std::filesystem;

class ImageFiles : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return folder_.file(name); }
  void write(const char* name, std::string_view bytes) const {
    std::ofstream(folder_.native() / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  tw::test::TempFolder folder_{"tw-raster-images"};
};

TEST_F(ImageFiles, MissingAndUndecodableFilesGiveNothing) {
  struct Case {
    const char* name;
    std::string_view bytes;  // nothing written when empty and name has no bytes
    platform::DecodeStatus status;
  };
  write("text.png", "this is not a picture");
  write("empty.png", "");
  write("truncated.png", std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20));
  const Case cases[] = {
      {"nothing-here.png", {}, platform::DecodeStatus::Missing},
      {"text.png", {}, platform::DecodeStatus::Undecodable},
      {"empty.png", {}, platform::DecodeStatus::Undecodable},
      {"truncated.png", {}, platform::DecodeStatus::Undecodable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::decodeImageFile(path(c.name)).status, c.status);
    EXPECT_FALSE(loadImage(path(c.name)).has_value());
  }
  EXPECT_EQ(platform::decodeImageBytes("").status, platform::DecodeStatus::Undecodable);
  EXPECT_FALSE(decodeImage("GIF89a").has_value());
}

TEST_F(ImageFiles, AFileThatCannotBeOpenedIsAnError) {
  fs::create_directories(folder_.native() / "folder.png");
  EXPECT_EQ(platform::decodeImageFile(path("folder.png")).status,
            platform::DecodeStatus::Unreadable);
  EXPECT_THROW(loadImage(path("folder.png")), core::Error);
#ifndef _WIN32
  if (geteuid() == 0) return;  // the superuser opens every file
  write("locked.png", "x");
  ::chmod(path("locked.png").c_str(), 0);
  EXPECT_EQ(platform::decodeImageFile(path("locked.png")).status,
            platform::DecodeStatus::Unreadable);
  EXPECT_THROW(loadImage(path("locked.png")), core::Error);
#endif
}

#ifndef _WIN32
TEST_F(ImageFiles, SnapshotsRoundTripThroughTheDecoder) {
  const Image pic = testing::makeTestPicture(40);
  platform::Bitmap bmp(40, 40);
  bmp.pixels = pic.pixels();
  std::string reason;
  ASSERT_TRUE(writePng(bmp, path("snap.png"), &reason)) << reason;
  // Backslashes, as the program writes its paths, are folded on Linux.
  std::string windowsStyle = path("snap.png");
  std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
  const auto loaded = loadImage(windowsStyle);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->width(), 40);
  for (size_t i = 0; i < bmp.pixels.size(); ++i) {
    for (int s : {24, 16, 8, 0}) {
      const int a = static_cast<int>((bmp.pixels[i] >> s) & 255),
                b = static_cast<int>((loaded->pixels()[i] >> s) & 255);
      ASSERT_NEAR(a, b, 1) << i;
    }
  }
}
#endif

TEST(Image, FromRgbaPremultiplies) {
  const uint8_t rgba[] = {255, 128, 0, 128, 10, 20, 30, 0};
  const Image img = Image::fromRgba(2, 1, rgba);
  EXPECT_EQ(img.at(0, 0), 0x80804000u);
  EXPECT_EQ(img.at(1, 0), 0u);
  EXPECT_TRUE(Image(3, 3, {1, 2}).empty()) << "pixels that do not match the size make no image";
}

}  // namespace
}  // namespace tw::raster
