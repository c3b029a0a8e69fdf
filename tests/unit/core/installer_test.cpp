#include "core/Installer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/Error.h"
#include "platform/Resources.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

using tw::core::ExportResToFile;
using tw::test::TempFolder;

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

struct Template {
  const char* resource;
  const char* file;
  std::size_t size;
  std::uint64_t hash;
};
const Template kTemplates[] = {
    {"weatherConfig", "weatherConfig.ini", 7384, 0x6912603d9f1e881aull},
    {"CacheInfo", "CacheInfo.ini", 507, 0xe32defd27d82b0d6ull},
    {"weatherICO", "icons\\weatherICO.ini", 344, 0x06a5757984e34e9aull},
};

TEST(Resources, TemplatesAreEmbeddedByteExact) {
  for (const auto& t : kTemplates) {
    SCOPED_TRACE(t.resource);
    auto bytes = tw::platform::findResource(t.resource, "exefile");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), t.size);
    EXPECT_EQ(fnv1a(*bytes), t.hash);
  }
}

TEST(Resources, NamesAndTypesMatchWithoutRegardToCase) {
  EXPECT_TRUE(tw::platform::findResource("WEATHERCONFIG", "EXEFILE"));
  EXPECT_TRUE(tw::platform::findResource("cacheinfo", "ExeFile"));
  EXPECT_FALSE(tw::platform::findResource("weatherConfig", "png"));
  EXPECT_FALSE(tw::platform::findResource("png0", "exefile"));
  EXPECT_FALSE(tw::platform::findResource("weatherConfi", "exefile"));
}

TEST(Resources, EveryPictureIsAPng) {
  for (int n = 1; n <= 31; ++n) {
    SCOPED_TRACE(n);
    auto bytes = tw::platform::findResource("png" + std::to_string(n), "exefile");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  }
}

TEST(Installer, FirstRunWritesAll34FilesByteExact) {
  TempFolder dir;
  std::string folder = dir.file("Program Files\\TolvaneWeather\\");
  tw::core::installDataFiles(folder);
  for (const auto& t : kTemplates) {
    SCOPED_TRACE(t.file);
    auto bytes = tw::platform::fs::readFile(folder + t.file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), t.size);
    EXPECT_EQ(fnv1a(*bytes), t.hash);
  }
  for (int n = 1; n <= 31; ++n) {
    SCOPED_TRACE(n);
    auto bytes = tw::platform::fs::readFile(folder + "icons\\" + std::to_string(n) + ".png");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, *tw::platform::findResource("PNG" + std::to_string(n), "EXEFILE"));
  }
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::recursive_directory_iterator(dir.native()))
    ++entries;
  EXPECT_EQ(entries, 3 + 34) << "three folders and 34 files: no temporary files left";
}

TEST(Installer, ExistingFilesAreNeverOverwrittenAndMissingOnesComeBack) {
  TempFolder dir;
  tw::core::installDataFiles(dir.path());
  dir.write("CacheInfo.ini", "mine");
  dir.write("icons\\7.png", "");
  std::remove((dir.native() / "weatherConfig.ini").string().c_str());
  tw::core::installDataFiles(dir.path());
  EXPECT_EQ(dir.read("CacheInfo.ini"), "mine");
  EXPECT_EQ(dir.read("icons\\7.png"), "");
  EXPECT_EQ(dir.read("weatherConfig.ini").size(), 7384u);
}

TEST(Installer, FailuresCarryTheirTexts) {
  TempFolder dir;
  // A folder where the file should be: the creation fails with the system's reason.
  ASSERT_TRUE(tw::platform::fs::createDirectory(dir.file("CacheInfo.ini")));
  std::string path = dir.file("CacheInfo.ini");
  try {
    ExportResToFile("CacheInfo", "exefile", path);
    ADD_FAILURE() << "no error";
  } catch (const tw::core::Error& e) {
    std::string head = "Cannot create file \"" + path + "\". ";
    EXPECT_EQ(std::string(e.what()).substr(0, head.size()), head);
    EXPECT_GT(std::string(e.what()).size(), head.size());
  }
  try {
    ExportResToFile("png32", "exefile", dir.file("icons\\32.png"));
    ADD_FAILURE() << "no error";
  } catch (const tw::core::Error& e) {
    EXPECT_EQ(std::string(e.what()), "Resource png32 not found");
  }
  EXPECT_TRUE(tw::platform::fs::directoryExists(dir.file("icons"))) << "folders come first";
  // A folder that cannot be made shows only as the file's creation error.
  dir.write("blocker", "x");
  EXPECT_THROW(ExportResToFile("CacheInfo", "exefile", dir.file("blocker\\sub\\CacheInfo.ini")),
               tw::core::Error);
}

TEST(Installer, AFileThatCannotBeMadeKeepsNoOtherOutAndTheFirstErrorIsRaised) {
  TempFolder dir;
  ASSERT_TRUE(tw::platform::fs::createDirectory(dir.file("icons")));
  ASSERT_TRUE(tw::platform::fs::createDirectory(dir.file("icons\\5.png")));
  ASSERT_TRUE(tw::platform::fs::createDirectory(dir.file("weatherConfig.ini")));
  try {
    tw::core::installDataFiles(dir.path());
    ADD_FAILURE() << "no error";
  } catch (const tw::core::Error& error) {
    EXPECT_NE(std::string(error.what()).find("5.png"), std::string::npos)
        << "the first failure in installation order: " << error.what();
  }
  for (const char* name : {"icons\\4.png", "icons\\6.png", "icons\\31.png", "CacheInfo.ini",
                           "icons\\weatherICO.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(tw::platform::fs::fileExists(dir.file(name)));
  }
}

}  // namespace
