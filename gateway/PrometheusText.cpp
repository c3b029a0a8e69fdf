/*
 * Builds a metrics page in memory. family() registers a name, the sample and histogram calls
 * append finished lines to that family's own buffer through write(), and text() joins the buffers
 * in order of declaration. A family must be declared before its first sample, since find() throws
 * for an unknown name. Nothing here locks, so an object shared between threads needs a lock
 * outside.
 */
#include "gateway/PrometheusText.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/Utf8.h"

namespace tw::gateway {

namespace {

const char* typeName(PrometheusText::Type type) {
  switch (type) {
    case PrometheusText::Type::Counter:
      return "counter";
    case PrometheusText::Type::Gauge:
      return "gauge";
    case PrometheusText::Type::Histogram:
      return "histogram";
  }
  // Reached only by a value outside the enumerators, as the switch has no default.
  return "untyped";
}

}  // namespace

std::string escapeLabelValue(std::string_view value) {
  // The check covers the whole value, so one bad byte costs the good characters too: a two-byte
  // letter followed by a stray 0xFF comes out as three U+FFFD.
  bool utf8 = core::decodeUtf8(value, true).has_value();
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else if (!utf8 && static_cast<unsigned char>(c) >= 0x80)
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

std::string escapeHelp(std::string_view help) {
  std::string out;
  for (char c : help) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// NaN and infinities go first because printf spells them differently. Below 1e15 a whole number
// prints in full (1000000); the rest keep nine significant digits, so 1e15 prints as 1e+15.
std::string sampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[40];
  // Whole numbers as such (a count read as 1e+06 is correct but hard on the eye).
  if (value == std::trunc(value) && std::fabs(value) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The reference points into families_, so a later family() call that adds an entry may invalidate
// it.
PrometheusText::Family& PrometheusText::find(std::string_view name) {
  for (Family& f : families_)
    if (f.name == name) return f;
  throw std::logic_error("metric family " + std::string(name) + " is not declared");
}

void PrometheusText::family(std::string_view name, Type type, std::string_view help) {
  for (Family& f : families_) {
    if (f.name != name) continue;
    if (f.type != type)
      throw std::logic_error("metric family " + std::string(name) + " declared with two types");
    // The help text of the first declaration stays, whatever this call brought.
    return;
  }
  families_.push_back(Family{std::string(name), type, std::string(help), {}});
}

// Only label values are escaped here; names, suffix and value go in as they are. A line comes out
// like x_bucket{le="0.5"} 3.
void PrometheusText::write(std::string_view family, const Labels& labels, const std::string& value,
                           std::string_view suffix) {
  Family& f = find(family);
  std::string& out = f.samples;
  out += f.name;
  out += suffix;
  if (!labels.empty()) {
    out += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i) out += ',';
      out += labels[i].first;
      out += "=\"";
      out += escapeLabelValue(labels[i].second);
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  out += value;
  out += '\n';
}

void PrometheusText::sample(std::string_view family, const Labels& labels, double value,
                            std::string_view suffix) {
  write(family, labels, sampleValue(value), suffix);
}

void PrometheusText::sample(std::string_view family, const Labels& labels, std::uint64_t value,
                            std::string_view suffix) {
  write(family, labels, std::to_string(value), suffix);
}

void PrometheusText::histogram(std::string_view family, const Labels& labels,
                               const std::vector<double>& bounds,
                               const std::vector<std::uint64_t>& perBucket, double sum) {
  if (perBucket.size() != bounds.size() + 1)
    throw std::logic_error("histogram " + std::string(family) + ": one count per bucket and +Inf");
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < perBucket.size(); ++i) {
    // Each bucket also holds those below it: counts 2, 3, 1 give 2, 5, 6, and the last total is
    // reused as _count. This relies on bounds in ascending order, which is not checked.
    cumulative += perBucket[i];
    // A copy, because _sum and _count below need the caller's labels without "le".
    Labels withLe = labels;
    withLe.emplace_back("le", i < bounds.size() ? sampleValue(bounds[i]) : "+Inf");
    sample(family, withLe, cumulative, "_bucket");
  }
  sample(family, labels, sum, "_sum");
  sample(family, labels, cumulative, "_count");
}

std::string PrometheusText::text() const {
  std::string out;
  // A family without samples still gets its two header lines, and the buffers stay filled for a
  // later call.
  for (const Family& f : families_) {
    out += "# HELP " + f.name + " " + escapeHelp(f.help) + "\n";
    out += "# TYPE " + f.name + " " + typeName(f.type) + "\n";
    out += f.samples;
  }
  return out;
}

}  // namespace tw::gateway
