#pragma once

#include <stdexcept>
#include <string>

namespace tw::core {

// The one error type of the program: its text is what the user sees, GBK.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// Formats a message with one "%s" replaced by `arg` (GBK bytes, unchanged).
std::string format(std::string_view pattern, std::string_view arg);
std::string format(std::string_view pattern, std::string_view arg1, std::string_view arg2);

// The text of an error box: the error's text followed by "." unless it already
// ends with "." or with a character that sorts below it.
std::string errorBoxText(std::string_view text);

}  // namespace tw::core
