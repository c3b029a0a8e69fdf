// The Prometheus text format as the gateway writes it: what a scraper
// refuses (a family named twice, a broken label value) cannot be written.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "gateway/PrometheusText.h"

namespace tw::gateway {
namespace {

using Type = PrometheusText::Type;

TEST(GatewayMetricsFormat, LabelValuesAreEscapedAsTheFormatHasIt) {
  struct Case {
    std::string in, out;
  };
  // The backslash, the quote and the line feed are each escaped by themselves: the input of all
  // three in a row gives three separate pairs. The byte 0xFF cannot occur in UTF-8 and becomes EF
  // BF BD, the replacement character U+FFFD.
  for (const Case& c : std::vector<Case>{
           {"forecast", "forecast"},
           {R"(a"b)", R"(a\"b)"},
           {R"(C:\dir)", R"(C:\\dir)"},
           {"two\nlines", R"(two\nlines)"},
           {R"(\"
)",
            R"(\\\"\n)"},
           {"多云\U0001F600", "多云\U0001F600"},  // UTF-8 goes through as it is
           {"a\xff", "a\xEF\xBF\xBD"},            // bytes that are not UTF-8 do not
           {"", ""},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escapeLabelValue(c.in), c.out);
  }
  // Help text stands outside quotes in the format, so its quotes stay as they are; only backslash
  // and line feed are escaped.
  EXPECT_EQ(escapeHelp("a\\b\nc \"d\""), "a\\\\b\\nc \"d\"");
}

TEST(GatewayMetricsFormat, ValuesAreWholeNumbersOrShortDecimalsOrTheSpecialNames) {
  struct Case {
    double in;
    const char* out;
  };
  // 1797386400 must keep all its digits, as a time in seconds would be useless when rounded. A
  // third is cut to nine digits, and 1e20, though whole, takes the exponent form.
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {447, "447"},
                                         {-3, "-3"},
                                         {1797386400, "1797386400"},
                                         {0.25, "0.25"},
                                         {1.0 / 3, "0.333333333"},
                                         {1e20, "1e+20"},
                                         {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                         {std::numeric_limits<double>::infinity(), "+Inf"},
                                         {-std::numeric_limits<double>::infinity(), "-Inf"}}) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(sampleValue(c.in), c.out);
  }
}

// Samples of one family added from two places still come out as one block
// under one HELP and one TYPE.
TEST(GatewayMetricsFormat, OneHelpAndOneTypePerFamilyWhereverItsSamplesComeFrom) {
  PrometheusText out;
  out.family("tw_a_total", Type::Counter, "A.");
  // Declared before any sample of tw_a_total, yet its block comes second and whole: blocks follow
  // the order of declaration, not of samples.
  out.family("tw_b", Type::Gauge, "B, with a \\ and\na second line.");
  out.sample("tw_a_total", {{"endpoint", "forecast"}}, std::uint64_t{1});
  out.sample("tw_b", {}, 2.5);
  out.family("tw_a_total", Type::Counter, "A.");  // declared again by another part: nothing new
  // 2^64 - 1 must come out digit for digit. A double cannot hold it, so integer samples may not
  // pass through one.
  out.sample("tw_a_total", {{"endpoint", "air"}, {"outcome", "ok"}},
             std::uint64_t{18446744073709551615ull});
  EXPECT_EQ(out.text(),
            "# HELP tw_a_total A.\n"
            "# TYPE tw_a_total counter\n"
            "tw_a_total{endpoint=\"forecast\"} 1\n"
            "tw_a_total{endpoint=\"air\",outcome=\"ok\"} 18446744073709551615\n"
            "# HELP tw_b B, with a \\\\ and\\na second line.\n"
            "# TYPE tw_b gauge\n"
            "tw_b 2.5\n");
  // Repeating a family is allowed only with the same type; a sample for a family never declared is
  // refused too.
  EXPECT_THROW(out.family("tw_b", Type::Counter, "B."), std::logic_error);
  EXPECT_THROW(out.sample("tw_c", {}, 1.0), std::logic_error);
}

TEST(GatewayMetricsFormat, AHistogramsBucketsAreCumulativeUpToInf) {
  PrometheusText out;
  out.family("tw_age_seconds", Type::Histogram, "Ages.");
  // The counts are per bucket, one more than the bounds, the last being for values above 60. Added
  // up, 3, 0, 2 become 3, 3, 5, and the final sum is also the _count.
  out.histogram("tw_age_seconds", {{"part", "forecast"}}, {0.5, 60}, {3, 0, 2}, 190.5);
  EXPECT_EQ(out.text(),
            "# HELP tw_age_seconds Ages.\n"
            "# TYPE tw_age_seconds histogram\n"
            "tw_age_seconds_bucket{part=\"forecast\",le=\"0.5\"} 3\n"
            "tw_age_seconds_bucket{part=\"forecast\",le=\"60\"} 3\n"
            "tw_age_seconds_bucket{part=\"forecast\",le=\"+Inf\"} 5\n"
            "tw_age_seconds_sum{part=\"forecast\"} 190.5\n"
            "tw_age_seconds_count{part=\"forecast\"} 5\n");
  // One bound needs two counts, so a single count is refused.
  EXPECT_THROW(out.histogram("tw_age_seconds", {}, {60}, {1}, 0), std::logic_error);
}

}  // namespace
}  // namespace tw::gateway
