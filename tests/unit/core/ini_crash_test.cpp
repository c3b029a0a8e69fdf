// A writer killed at any moment leaves the settings file whole: every write
// replaces the file as a whole, so a reader sees the old or the new file.
// tools/killwriter runs the same rounds many more times for the figures.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <random>

#include "tests/unit/core/KilledWriter.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

namespace kw = tw::test::killed_writer;

TEST(IniCrash, WriterKilledAtRandomMomentsLeavesAWholeFile) {
  tw::test::TempFolder dir;
  const std::string path = dir.file(kw::kFileName);
  dir.write(kw::kFileName, kw::seed());
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(kw::killWriterAfter(path, std::uniform_int_distribution<int>(0, 20000)(random)));
    EXPECT_EQ(kw::problemWith(path), "");
  }
}

}  // namespace

#endif
