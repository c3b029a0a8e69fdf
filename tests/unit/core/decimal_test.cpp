// Decimal numbers without the C library: where a number ends, and its value
// against the double the compiler makes of the same text.
#include "core/Decimal.h"

#include <gtest/gtest.h>

namespace tw::core {
namespace {

TEST(Decimal, WhereTheNumberEnds) {
  struct Row {
    const char* text;
    std::size_t length;
  } rows[] = {
      {"0", 1},  {"12.5", 4}, {"-.5", 3},     {"+3.", 3},     {"1e3", 3}, {"1E-3x", 4},
      {"2e", 1}, {"2e+", 1},  {"1.5.5", 3},   {"1-2", 1},     {"", 0},    {".", 0},
      {"-", 0},  {"e3", 0},   {"0.00001", 7}, {"1000 mm", 4}, {"3,4", 1}, {"١٢", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(decimalLength(r.text), r.length) << r.text;
}

TEST(Decimal, ValuesAsTheCompilerReadsThem) {
  struct Row {
    const char* text;
    double value;
  } rows[] = {
      {"0", 0},       {"0.8", 0.8},     {"0.12", 0.12},   {"3.2", 3.2},
      {"1000", 1000}, {"1e-05", 1e-05}, {"-7.25", -7.25}, {"123456.789", 123456.789},
      {"2.5E2", 250}, {"0.1", 0.1},     {"+4.", 4},
  };
  for (const Row& r : rows) {
    auto v = decimalValue(r.text);
    ASSERT_TRUE(v.has_value()) << r.text;
    EXPECT_EQ(*v, r.value) << r.text;
  }
  EXPECT_FALSE(decimalValue("1e50").has_value());  // far beyond anything we read
}

}  // namespace
}  // namespace tw::core
