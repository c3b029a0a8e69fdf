#include "weather/ForecastValue.h"

#include "core/Ascii.h"
#include "platform/Gbk.h"

namespace tw::weather {

namespace {

// Digits of numbers at the edges of what a double holds, significant digits
// only: the midpoint between the largest double and the next power of two,
// from which a reader rounds to infinity, and the midpoint between zero and
// the smallest subnormal, up to which it rounds to zero. Twenty digits are
// more than a number that means anything comes near.
constexpr std::string_view kOverflowDigits = "17976931348623158079";  // E308
constexpr int kOverflowExponent = 308;
constexpr std::string_view kUnderflowDigits = "24703282292062327208";  // E-324
constexpr int kUnderflowExponent = -324;

// Compares digit strings as the leading digits of numbers of equal exponent.
int compareDigits(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    char x = i < a.size() ? a[i] : '0';
    char y = i < b.size() ? b[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The JSON grammar exactly (RFC 8259), one value at a time, into the value
// tree. Strings are checked as UTF-8 byte by byte (the well-formed sequences
// of RFC 3629) even though the caller has checked the whole text, so the
// reader holds on its own for any bytes.
class Reader {
 public:
  Reader(std::string_view text, int maxDepth) : s_(text), maxDepth_(maxDepth) {}

  bool value(ForecastValue& out, int depth) {
    skipBlanks();
    if (at_ >= s_.size()) return false;
    switch (s_[at_]) {
      case '{':
        return container(out, depth, ForecastValue::Kind::Object, '}');
      case '[':
        return container(out, depth, ForecastValue::Kind::Array, ']');
      case '"': {
        out.kind = ForecastValue::Kind::String;
        std::u32string text;
        if (!string(text)) return false;
        out.text = platform::unicodeToGbk(text, '?');
        return true;
      }
      case 't':
        out.kind = ForecastValue::Kind::Boolean;
        out.text = "true";
        return word("true");
      case 'f':
        out.kind = ForecastValue::Kind::Boolean;
        out.text = "false";
        return word("false");
      case 'n':
        out.kind = ForecastValue::Kind::Null;
        return word("null");
      default: {
        out.kind = ForecastValue::Kind::Number;
        std::size_t start = at_;
        if (!number()) return false;
        auto text = numberText(s_.substr(start, at_ - start));
        if (!text) return false;
        out.text = std::move(*text);
        return true;
      }
    }
  }

 private:
  // Containers nest by recursion, bounded by maxDepth before each step down.
  bool container(ForecastValue& out, int depth, ForecastValue::Kind kind, char close) {
    if (depth >= maxDepth_) return false;
    out.kind = kind;
    ++at_;
    skipBlanks();
    if (take(close)) return true;
    for (;;) {
      ForecastValue child;
      if (kind == ForecastValue::Kind::Object) {
        skipBlanks();
        std::u32string name;
        if (at_ >= s_.size() || s_[at_] != '"' || !string(name)) return false;
        child.name = platform::unicodeToGbk(name, '?');
        skipBlanks();
        if (!take(':')) return false;
      }
      if (!value(child, depth + 1)) return false;
      out.children.push_back(std::move(child));
      skipBlanks();
      if (take(close)) return true;
      if (!take(',')) return false;
    }
  }

  void skipBlanks() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }

  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  unsigned char byte(std::size_t i) const {
    return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0;
  }

  // Four hexadecimal digits after "\u"; -1 when they are not.
  long hex4() {
    if (s_.size() - at_ < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = core::ascii::hexDigit(s_[at_ + i]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    at_ += 4;
    return v;
  }

  bool escape(std::u32string& out) {
    char c = at_ < s_.size() ? s_[at_++] : '\0';
    if (c != 'u') {
      constexpr std::string_view kNames = "\"\\/bfnrt";
      constexpr std::string_view kCharacters = "\"\\/\b\f\n\r\t";
      std::size_t k = kNames.find(c);
      if (k == std::string_view::npos) return false;
      out += static_cast<char32_t>(kCharacters[k]);
      return true;
    }
    long first = hex4();
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    if (first < 0xD800 || first > 0xDBFF) {
      out += static_cast<char32_t>(first);
      return true;
    }
    // A high surrogate must be followed by an escaped low one.
    if (!word("\\u")) return false;
    long second = hex4();
    if (second < 0xDC00 || second > 0xDFFF) return false;
    out += static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
  }

  // One UTF-8 sequence from its lead byte; false when it is not well formed.
  bool utf8(std::u32string& out) {
    unsigned char lead = byte(at_);
    int length;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
      return false;
    }
    for (int i = 1; i < length; ++i) {
      unsigned char b = byte(at_ + i);
      if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    at_ += length;
    out += cp;
    return true;
  }

  bool string(std::u32string& out) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= s_.size()) return false;
      unsigned char c = byte(at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        ++at_;
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        out += static_cast<char32_t>(c);
        ++at_;
      } else if (!utf8(out)) {
        return false;
      }
    }
  }

  void digits() {
    while (at_ < s_.size() && core::ascii::isDigit(s_[at_])) ++at_;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? and no more: "01" is the
  // number 0 followed by whatever "1" means where it stands.
  bool number() {
    take('-');
    if (take('0')) {
    } else if (at_ < s_.size() && s_[at_] >= '1' && s_[at_] <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.')) {
      if (at_ >= s_.size() || !core::ascii::isDigit(s_[at_])) return false;
      digits();
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (!take('+')) take('-');
      if (at_ >= s_.size() || !core::ascii::isDigit(s_[at_])) return false;
      digits();
    }
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
  int maxDepth_;
};

}  // namespace

const ForecastValue* ForecastValue::member(std::string_view memberName) const {
  if (!isObject()) return nullptr;
  for (const ForecastValue& child : children)
    if (child.name == memberName) return &child;
  return nullptr;
}

std::optional<std::string> numberText(std::string_view json) {
  bool negative = !json.empty() && json[0] == '-';
  // The significant digits and the power of ten of the first of them.
  std::string digits;
  long pointAt = 0;  // digits before the decimal point, leading zeros left out
  bool seenPoint = false;
  std::size_t i = negative ? 1 : 0;
  for (; i < json.size() && json[i] != 'e' && json[i] != 'E'; ++i) {
    if (json[i] == '.') {
      seenPoint = true;
      continue;
    }
    if (json[i] == '0' && digits.empty()) {
      if (seenPoint) --pointAt;
      continue;
    }
    digits += json[i];
    if (!seenPoint) ++pointAt;
  }
  if (digits.empty()) return "0";  // every zero, "-0" too
  long exponent = 0;
  if (i < json.size()) {
    bool minus = i + 1 < json.size() && json[i + 1] == '-';
    for (std::size_t k = i + 1; k < json.size(); ++k) {
      if (!core::ascii::isDigit(json[k])) continue;
      // Far beyond any double either way; saturating keeps the sum in range.
      if (exponent < 100000) exponent = exponent * 10 + (json[k] - '0');
    }
    if (minus) exponent = -exponent;
  }
  long power = pointAt - 1 + exponent;
  if (power > kOverflowExponent ||
      (power == kOverflowExponent && compareDigits(digits, kOverflowDigits) >= 0))
    return std::nullopt;
  if (power < kUnderflowExponent ||
      (power == kUnderflowExponent && compareDigits(digits, kUnderflowDigits) <= 0))
    return "0";

  // Fifteen significant digits, the rest rounded half to even.
  if (digits.size() > 15) {
    char next = digits[15];
    bool beyond = digits.find_first_not_of('0', 16) != std::string::npos;
    bool odd = (digits[14] - '0') % 2 == 1;
    digits.resize(15);
    if (next > '5' || (next == '5' && (beyond || odd))) {
      std::size_t k = digits.size();
      while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
      if (k == 0) {
        digits.insert(digits.begin(), '1');
        ++power;
      } else {
        ++digits[k - 1];
      }
    }
  }
  digits.erase(digits.find_last_not_of('0') + 1);

  // As printf's "%.15g" lays it out, with the exponent as a plain number:
  // "1E20", "1.5E-7".
  std::string text = negative ? "-" : "";
  if (power < -4 || power >= 15) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += "E" + std::to_string(power);
  } else if (power < 0) {
    text += "0." + std::string(static_cast<std::size_t>(-power - 1), '0') + digits;
  } else {
    auto whole = static_cast<std::size_t>(power + 1);
    if (digits.size() <= whole) {
      text += digits + std::string(whole - digits.size(), '0');
    } else {
      text += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return text;
}

std::optional<ForecastValue> parseJsonValue(std::string_view utf8, int maxDepth) {
  std::size_t start = 0;
  while (start < utf8.size() &&
         (static_cast<unsigned char>(utf8[start]) <= 0x20 || utf8[start] == 0x7F))
    ++start;
  utf8.remove_prefix(start);
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);  // a byte order mark
  ForecastValue root;
  Reader reader(utf8, maxDepth);
  if (!reader.value(root, 0)) return std::nullopt;
  return root;
}

}  // namespace tw::weather
