// Whole-pixel rectangles: intersection, union and emptiness.
#include "scene/raster/Geometry.h"

#include <gtest/gtest.h>

namespace tw::raster {
namespace {

TEST(IntRect, IntersectionUnionAndEmptiness) {
  struct Case {
    const char* name;
    IntRect a, b;
    IntRect meet;
    bool meetEmpty;
    IntRect join;
  };
  const Case cases[] = {
      {"overlapping", {0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, false, {0, 0, 20, 20}},
      {"nested", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, false, {0, 0, 10, 10}},
      {"touching edges share no pixel",
       {0, 0, 10, 10},
       {10, 0, 20, 10},
       {10, 0, 10, 10},
       true,
       {0, 0, 20, 10}},
      {"apart", {0, 0, 2, 2}, {5, 5, 6, 6}, {5, 5, 2, 2}, true, {0, 0, 6, 6}},
      {"an empty one adds nothing", {1, 1, 3, 3}, {9, 9, 9, 20}, {9, 9, 3, 3}, true, {1, 1, 3, 3}},
      {"nor does an inverted one", {1, 1, 3, 3}, {8, 8, 4, 4}, {8, 8, 3, 3}, true, {1, 1, 3, 3}},
      {"empty with empty", {}, {}, {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.intersected(c.b), c.meet);
    EXPECT_EQ(c.b.intersected(c.a), c.meet);
    EXPECT_EQ(c.meet.empty(), c.meetEmpty);
    EXPECT_EQ(c.a.united(c.b), c.join);
    EXPECT_EQ(c.b.united(c.a), c.join);
  }
}

TEST(IntRect, SizesMovesAndOutsets) {
  const IntRect r = IntRect::fromSize(2, 3, 4, 5);
  EXPECT_EQ(r, (IntRect{2, 3, 6, 8}));
  EXPECT_EQ(r.width(), 4);
  EXPECT_EQ(r.height(), 5);
  EXPECT_EQ(r.translated(-2, 1), (IntRect{0, 4, 4, 9}));
  EXPECT_EQ(r.outset(2), (IntRect{0, 1, 8, 10}));
  EXPECT_TRUE(IntRect::fromSize(0, 0, 0, 5).empty());
  EXPECT_TRUE(IntRect::fromSize(0, 0, 5, -1).empty());
}

}  // namespace
}  // namespace tw::raster
