#include "core/IniText.h"

#include <vector>

#include "core/Ascii.h"
#include "platform/Gbk.h"

namespace tw::core::ini {

namespace {

using platform::gbkCharLength;

// One line of the file: [begin, end) is its text without the line break,
// [contentBegin, contentEnd) the text without surrounding blanks, `next` the
// start of the following line.
struct Line {
  std::size_t begin, end, contentBegin, contentEnd, next;
};

// Lines end at CR LF, CR or LF, as the profile functions split them.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    Line line{};
    line.begin = at;
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    line.end = end;
    line.next = end;
    if (line.next < text.size()) {
      line.next += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    line.contentBegin = line.begin;
    line.contentEnd = line.end;
    while (line.contentBegin < line.contentEnd && isBlank(text[line.contentBegin]))
      ++line.contentBegin;
    while (line.contentEnd > line.contentBegin && isBlank(text[line.contentEnd - 1]))
      --line.contentEnd;
    lines.push_back(line);
    at = line.next;
  }
  return lines;
}

// The name of a section line: between "[" and the last "]" of the line,
// without the blanks around it.
std::optional<std::string_view> sectionName(std::string_view content) {
  if (content.empty() || content[0] != '[') return std::nullopt;
  std::size_t close = std::string_view::npos;
  for (std::size_t i = 0; i < content.size(); i += gbkCharLength(content, i)) {
    if (content[i] == ']') close = i;
  }
  if (close == std::string_view::npos) return std::nullopt;
  return trimBlanks(content.substr(1, close - 1));
}

struct KeyLine {
  std::string_view name;
  bool hasValue = false;
  std::size_t valueBegin = 0, valueEnd = 0;  // offsets in the line's content
};

KeyLine keyLine(std::string_view content) {
  KeyLine key;
  auto eq = content.find('=');  // "=" is never a GBK trail byte
  if (eq == std::string_view::npos) {
    key.name = content;
    return key;
  }
  key.name = trimBlanks(content.substr(0, eq));
  key.hasValue = true;
  key.valueBegin = eq + 1;
  while (key.valueBegin < content.size() && isBlank(content[key.valueBegin])) ++key.valueBegin;
  key.valueEnd = content.size();
  return key;
}

// Where a key stands in a text, as far as it was found.
struct Position {
  std::vector<Line> lines;
  bool prelude = false;                     // the section is the lines before any header
  std::optional<std::size_t> sectionLine;   // the first matching section's header
  std::size_t lastFilledLine = 0;           // its last non-blank line
  std::optional<std::size_t> keyLineIndex;  // the first matching key in it
  KeyLine key;
};

Position locate(std::string_view text, std::string_view section, std::string_view key) {
  Position pos;
  pos.lines = splitLines(text);
  // Lines before the first section line form a section with the empty name,
  // which therefore always comes first among sections named "".
  bool inSection = section.empty();
  if (inSection) pos.prelude = true;
  for (std::size_t i = 0; i < pos.lines.size(); ++i) {
    const Line& line = pos.lines[i];
    auto content = text.substr(line.contentBegin, line.contentEnd - line.contentBegin);
    if (content.empty()) continue;
    if (auto name = sectionName(content)) {
      if (inSection) break;  // only the first matching section counts
      if (namesEqual(*name, section)) {
        inSection = true;
        pos.sectionLine = i;
        pos.lastFilledLine = i;
      }
      continue;
    }
    if (!inSection) continue;
    pos.lastFilledLine = i;
    if (pos.prelude) pos.sectionLine = i;
    KeyLine candidate = keyLine(content);
    if (namesEqual(candidate.name, key)) {
      pos.keyLineIndex = i;
      pos.key = candidate;
      break;
    }
  }
  return pos;
}

std::string_view cutAtNul(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string unquote(std::string_view value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kMaxValueBytes));
}

std::string_view lineBreakOf(std::string_view text) {
  auto at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\r\n";
  if (text[at] == '\n') return "\n";
  return (at + 1 < text.size() && text[at + 1] == '\n') ? "\r\n" : "\r";
}

}  // namespace

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trimBlanks(std::string_view text) { return ascii::trim(text, isBlank); }

bool namesEqual(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t la = gbkCharLength(a, i), lb = gbkCharLength(b, j);
    if (la != lb) return false;
    if (la == 1) {
      if (!ascii::equalsIgnoringCase(a[i], b[j])) return false;
    } else if (a.substr(i, 2) != b.substr(j, 2)) {
      return false;
    }
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

std::optional<std::string> findValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
  section = trimBlanks(cutAtNul(section));
  key = trimBlanks(cutAtNul(key));
  Position pos = locate(text, section, key);
  if (!pos.keyLineIndex || !pos.key.hasValue) return std::nullopt;
  const Line& line = pos.lines[*pos.keyLineIndex];
  auto value =
      text.substr(line.contentBegin + pos.key.valueBegin, pos.key.valueEnd - pos.key.valueBegin);
  return unquote(cutAtNul(value));
}

std::string profileDefault(std::string_view defaultValue) {
  defaultValue = cutAtNul(defaultValue);
  while (defaultValue.size() > 1 && defaultValue.back() == ' ') defaultValue.remove_suffix(1);
  return unquote(defaultValue);
}

std::string setValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
  section = trimBlanks(cutAtNul(section));
  key = trimBlanks(cutAtNul(key));
  std::string clean(cutAtNul(value));
  for (char& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::size_t lead = 0;
  while (lead < clean.size() && isBlank(clean[lead])) ++lead;
  clean.erase(0, lead);

  Position pos = locate(text, section, key);
  std::string out(text);
  if (pos.keyLineIndex) {
    const Line& line = pos.lines[*pos.keyLineIndex];
    if (pos.key.hasValue) {
      std::size_t begin = line.contentBegin + pos.key.valueBegin;
      std::size_t end = line.contentBegin + pos.key.valueEnd;
      out.replace(begin, end - begin, clean);
    } else {
      out.insert(line.contentEnd, "=" + clean);
    }
    return out;
  }
  std::string_view lineBreak = lineBreakOf(text);
  if (pos.prelude && !pos.sectionLine) {  // nothing before the first section line yet
    out.insert(0, std::string(key) + "=" + clean + std::string(lineBreak));
    return out;
  }
  if (pos.sectionLine) {
    const Line& after = pos.lines[pos.lastFilledLine];
    std::string insert;
    std::size_t at = after.next;
    if (after.next == after.end) {  // the last line of the file has no line break
      insert += lineBreak;
      at = after.end;
    }
    insert.append(key).append("=").append(clean).append(lineBreak);
    out.insert(at, insert);
    return out;
  }
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += lineBreak;
  out.append("[").append(section).append("]").append(lineBreak);
  out.append(key).append("=").append(clean).append(lineBreak);
  return out;
}

}  // namespace tw::core::ini
