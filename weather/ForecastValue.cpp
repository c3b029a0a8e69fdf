#include "weather/ForecastValue.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/Utf8.h"
#include "platform/Gbk.h"

namespace tw::weather {

namespace {

std::string toGbk(const std::string& utf8) {
  // nlohmann has checked the UTF-8 of every string it hands out; an escaped
  // surrogate pair gives a four-byte character, which GBK turns into "?".
  auto text = core::decodeUtf8(utf8, true);
  return text ? platform::unicodeToGbk(*text, '?') : std::string();
}

// Builds the tree from parser events. Containers being filled stand on a
// stack of their own and move into their parent when they end, so no pointer
// into a growing vector is ever kept.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(int maxDepth) : maxDepth_(maxDepth) {}

  std::optional<ForecastValue> root;
  bool tooDeep = false;

  bool null() override { return add(ForecastValue::Kind::Null, {}); }
  bool boolean(bool value) override {
    return add(ForecastValue::Kind::Boolean, value ? "true" : "false");
  }
  bool number_integer(number_integer_t value) override {
    return add(ForecastValue::Kind::Number, numberText(static_cast<double>(value)));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return add(ForecastValue::Kind::Number, numberText(static_cast<double>(value)));
  }
  bool number_float(number_float_t value, const string_t&) override {
    return add(ForecastValue::Kind::Number, numberText(value));
  }
  bool string(string_t& value) override { return add(ForecastValue::Kind::String, toGbk(value)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(ForecastValue::Kind::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(ForecastValue::Kind::Array); }
  bool end_array() override { return close(); }

  bool key(string_t& value) override {
    pendingName_ = toGbk(value);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  ForecastValue make(ForecastValue::Kind kind, std::string text) {
    ForecastValue value;
    value.kind = kind;
    value.text = std::move(text);
    if (!open_.empty() && open_.back().isObject()) value.name = std::move(pendingName_);
    pendingName_.clear();
    return value;
  }

  bool place(ForecastValue value) {
    if (open_.empty())
      root = std::move(value);
    else
      open_.back().children.push_back(std::move(value));
    return true;
  }

  bool add(ForecastValue::Kind kind, std::string text) {
    return place(make(kind, std::move(text)));
  }

  bool open(ForecastValue::Kind kind) {
    if (static_cast<int>(open_.size()) >= maxDepth_) {
      tooDeep = true;
      return false;
    }
    open_.push_back(make(kind, {}));
    return true;
  }

  bool close() {
    ForecastValue done = std::move(open_.back());
    open_.pop_back();
    return place(std::move(done));
  }

  int maxDepth_;
  std::vector<ForecastValue> open_;
  std::string pendingName_;
};

}  // namespace

const ForecastValue* ForecastValue::member(std::string_view memberName) const {
  if (!isObject()) return nullptr;
  for (const ForecastValue& child : children)
    if (child.name == memberName) return &child;
  return nullptr;
}

std::string numberText(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";  // no "-0"
  // "%.15g" is what std::to_chars(general, 15) is defined as; printf's form
  // keeps the runtime's small formatter instead of linking the large tables
  // behind the floating-point std::to_chars into the program. The program sets
  // no locale, so the decimal point is '.'.
  char digits[64];
  int length = std::snprintf(digits, sizeof digits, "%.15g", value);
  std::string text(digits, length > 0 ? static_cast<std::size_t>(length) : 0);
  // "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7": the exponent as a plain number.
  auto e = text.find('e');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return text;
}

std::optional<ForecastValue> parseJsonValue(std::string_view utf8, int maxDepth) {
  std::size_t start = 0;
  while (start < utf8.size() &&
         (static_cast<unsigned char>(utf8[start]) <= 0x20 || utf8[start] == 0x7F))
    ++start;
  utf8.remove_prefix(start);
  TreeBuilder builder(maxDepth);
  bool ok = nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &builder,
                                      nlohmann::json::input_format_t::json,
                                      /*strict=*/false);
  if (!ok || !builder.root) return std::nullopt;
  return std::move(builder.root);
}

}  // namespace tw::weather
