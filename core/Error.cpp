#include "core/Error.h"

namespace tw::core {

namespace {
std::string replaceFirst(std::string text, std::string_view arg) {
  auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}
}  // namespace

std::string format(std::string_view pattern, std::string_view arg) {
  return replaceFirst(std::string(pattern), arg);
}

std::string format(std::string_view pattern, std::string_view arg1, std::string_view arg2) {
  // The second "%s" is searched after the first argument, so a "%s" inside it stays as it is.
  std::string text(pattern);
  auto first = text.find("%s");
  if (first == std::string::npos) return text;
  text.replace(first, 2, arg1);
  auto second = text.find("%s", first + arg1.size());
  if (second != std::string::npos) text.replace(second, 2, arg2);
  return text;
}

std::string errorBoxText(std::string_view text) {
  std::string out(text);
  // GBK trail bytes are 0x40 and up, so the last byte decides like the last
  // character would; an empty text stays empty.
  if (!out.empty() && static_cast<unsigned char>(out.back()) > static_cast<unsigned char>('.'))
    out += '.';
  return out;
}

}  // namespace tw::core
