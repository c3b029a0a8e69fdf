#pragma once

#include <string_view>

namespace tw::raster {

// Line-break rules for mixed Chinese and Latin text: Latin words break at
// blanks, Chinese text between any two characters, except that closing
// punctuation never starts a line and opening punctuation never ends one.

bool isBlank(char32_t c);
bool isIdeographic(char32_t c);   // Chinese characters and full-width forms
bool isClosingPunct(char32_t c);  // "，" "。" "、" "）" "！" ...: no line starts with one
bool isOpeningPunct(char32_t c);  // "（" "《" "“" ...: no line ends with one

// Whether a wrapped line may start at text[i] (0 < i < text.size()).
bool canBreakBefore(std::u32string_view text, size_t i);

}  // namespace tw::raster
