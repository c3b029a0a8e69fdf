#include "scene/raster/TextBreak.h"

namespace tw::raster {

bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000' || c == U'\u00A0'; }

bool isIdeographic(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) ||  // radicals, CJK punctuation, kana, ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||  // compatibility forms
         (c >= 0xFF00 && c <= 0xFFEF) ||  // full-width forms
         (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographs
}

bool isClosingPunct(char32_t c) {
  switch (c) {
    case U'，':
    case U'。':
    case U'、':
    case U'）':
    case U'！':
    case U'？':
    case U'；':
    case U'：':
    case U'」':
    case U'』':
    case U'》':
    case U'〉':
    case U'】':
    case U'〕':
    case U'］':
    case U'｝':
    case U'’':
    case U'”':
    case U'…':
    case U'．':
    case U'％':
    case U'℃':
    case U'·':
    case U',':
    case U'.':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U')':
    case U']':
    case U'}':
    case U'%':
      return true;
    default:
      return false;
  }
}

bool isOpeningPunct(char32_t c) {
  switch (c) {
    case U'（':
    case U'《':
    case U'〈':
    case U'「':
    case U'『':
    case U'【':
    case U'〔':
    case U'［':
    case U'｛':
    case U'‘':
    case U'“':
    case U'(':
    case U'[':
    case U'{':
      return true;
    default:
      return false;
  }
}

bool canBreakBefore(std::u32string_view text, size_t i) {
  if (i == 0 || i >= text.size()) return false;
  const char32_t prev = text[i - 1], c = text[i];
  if (isBlank(c)) return false;  // blanks stay at the end of the line they follow
  if (isClosingPunct(c) || isOpeningPunct(prev)) return false;
  if (isBlank(prev)) return true;
  return isIdeographic(prev) || isIdeographic(c);
}

}  // namespace tw::raster
