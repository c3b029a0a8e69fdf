#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::gateway {

// Writes Prometheus' text exposition format (version 0.0.4): one HELP and
// one TYPE line per family, then every sample of that family, so a family
// whose samples come from several places is still one block (a scraper
// refuses a page that names a family twice).
class PrometheusText {
 public:
  enum class Type { Counter, Gauge, Histogram };
  using Labels = std::vector<std::pair<std::string_view, std::string>>;

  // Declares a family; declaring one again with the same type and help adds
  // nothing, with another type throws std::logic_error (a coding fault).
  void family(std::string_view name, Type type, std::string_view help);

  // One sample of a declared family (std::logic_error for an undeclared one);
  // `suffix` is a histogram's "_bucket", "_sum" or "_count".
  void sample(std::string_view family, const Labels& labels, double value,
              std::string_view suffix = {});
  // Counts are written exactly, beyond the 2^53 a double holds.
  void sample(std::string_view family, const Labels& labels, std::uint64_t value,
              std::string_view suffix = {});

  // A whole histogram from per-bucket counts (bounds.size() + 1 of them, the
  // last above every bound): cumulative buckets, +Inf, sum and count.
  void histogram(std::string_view family, const Labels& labels, const std::vector<double>& bounds,
                 const std::vector<std::uint64_t>& perBucket, double sum);

  std::string text() const;

 private:
  struct Family {
    std::string name;
    Type type;
    std::string help;
    std::string samples;
  };
  Family& find(std::string_view name);
  void write(std::string_view family, const Labels& labels, const std::string& value,
             std::string_view suffix);

  std::vector<Family> families_;
};

// A label value as the format quotes it: backslash, double quote and line
// feed escaped; a value that is not UTF-8 (the format's readers require it)
// has each of its bytes above 0x7F written as U+FFFD.
std::string escapeLabelValue(std::string_view value);
// A HELP text: backslash and line feed escaped.
std::string escapeHelp(std::string_view help);
// A sample value: integers without an exponent, "NaN", "+Inf", "-Inf".
std::string sampleValue(double value);

}  // namespace tw::gateway
